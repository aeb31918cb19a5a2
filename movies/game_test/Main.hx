import FileServerClient;
import flash.display.Loader;
import flash.display.Sprite;
import flash.text.TextField;
import flash.text.TextFormat;

// Test movie for the game window's script bridge and the file server socket.
// Every report goes out as JsCallClient("5", kind, ...): command 5 has no
// effect in the game window, so the reports are a safe echo channel.
//   _InitGameParams(vars)        -> "init", vars
//   ClientCallJs("100", a1, ...) -> JsCallClient(a1, ...) as given
//   ClientCallJs("101", port, n) -> fetch file n from the file server at
//                                   127.0.0.1:port: "file", n, status, size
//                                   (a .png/.jpg is shown at 20,60) or
//                                   "socket-error", text
//   ClientCallJs("102", ms)      -> "tick", n every ms milliseconds (n from 1;
//                                   a period of 0 stops the ticks)
//   ClientCallJs("103")          -> "frames", n: the frames entered so far
//   ClientCallJs(other, ...)     -> "clientcalljs", code, ...
class Main {
	static inline var REPORT = "5";

	static var root:Sprite;
	static var ticker:haxe.Timer;
	static var frames = 0;

	static function main() {
		root = flash.Lib.current;
		root.addEventListener(flash.events.Event.ENTER_FRAME, function(_) frames++);
		var background = new Sprite();
		background.graphics.beginFill(0x2060A0);
		background.graphics.drawRect(0, 0, 640, 480);
		background.graphics.endFill();
		root.addChild(background);

		var label = new TextField();
		label.defaultTextFormat = new TextFormat("_sans", 24, 0xFFFFFF, true);
		label.text = "game test";
		label.x = 20;
		label.y = 16;
		label.width = 300;
		label.height = 36;
		label.selectable = false;
		root.addChild(label);

		Host.addCallback("_InitGameParams", function(args:Array<Dynamic>):Dynamic {
			report(["init", args[0]]);
			return "ok";
		});
		Host.addCallback("ClientCallJs", function(args:Array<Dynamic>):Dynamic {
			onClientCall(args);
			return "ok";
		});
		report(["ready"]);
	}

	static function report(args:Array<Dynamic>) {
		var call:Array<Dynamic> = [REPORT];
		Host.jsCallClient(call.concat(args));
	}

	static function onClientCall(args:Array<Dynamic>) {
		var code = args.length > 0 ? Std.string(args[0]) : "";
		switch (code) {
			case "100":
				Host.jsCallClient(args.slice(1));
			case "102":
				tickEvery(Std.parseInt(Std.string(args[1])));
			case "103":
				report(["frames", Std.string(frames)]);
			case "101":
				var port = Std.parseInt(Std.string(args[1]));
				fetch(port == null ? 0 : port, args.length > 2 ? Std.string(args[2]) : "");
			default:
				var echo:Array<Dynamic> = ["clientcalljs"];
				report(echo.concat(args));
		}
	}

	static function tickEvery(period:Null<Int>) {
		if (ticker != null)
			ticker.stop();
		ticker = null;
		if (period == null || period <= 0)
			return;
		var n = 0;
		ticker = new haxe.Timer(period);
		ticker.run = function() report(["tick", Std.string(++n)]);
	}

	static function fetch(port:Int, name:String) {
		var client = new FileServerClient("127.0.0.1", port);
		client.onError = function(text:String) report(["socket-error", text]);
		client.onReply = function(reply:FileReply) {
			client.close();
			report(["file", name, Std.string(reply.status), Std.string(reply.size)]);
			if (reply.status == 0 && isPicture(name))
				show(reply);
		};
		client.getFile(1, 2, 3, "t", name);
	}

	static function isPicture(name:String):Bool {
		var lower = name.toLowerCase();
		return StringTools.endsWith(lower, ".png") || StringTools.endsWith(lower, ".jpg");
	}

	static function show(reply:FileReply) {
		var loader = new Loader();
		loader.x = 20;
		loader.y = 60;
		root.addChild(loader);
		try {
			loader.loadBytes(reply.data);
		} catch (e:Dynamic) {}
	}
}
