import FileServerClient;
import flash.display.GradientType;
import flash.display.Loader;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Matrix;
import flash.text.TextField;
import flash.text.TextFormat;

// The demo game: loads its pictures through the launcher's file server and
// offers buttons for the game window's commands.
//
// Flash variables (_InitGameParams, "key=value&key=value"):
//   connectPort  the file server's port on 127.0.0.1 (required to load pictures)
//   pics         comma-separated picture names (default below)
//   title        optional: once the pictures are in, the movie sets the window
//                title to this text (command 6)
class Main {
	static inline var WIDTH = 960;
	static inline var HEIGHT = 600;
	static inline var DEFAULT_PICS = "pics/hero.png,pics/map.png";
	// Tag and second echo word of this movie's requests; the first echo word
	// is the picture's index plus one.
	static inline var TAG = "demo";
	static inline var ECHO2 = 0x44454D4F;

	// Picture area and its cells.
	static inline var AREA_X = 20;
	static inline var AREA_Y = 64;
	static inline var AREA_W = 620;
	static inline var AREA_H = 440;
	static inline var CELL_GAP = 10;
	static inline var CAPTION_H = 20;

	static var root:Sprite;
	static var status:TextField;
	static var events:TextField;
	static var eventLines:Array<String> = [];
	static var initialised = false;
	static var closing = false;

	static var names:Array<String> = [];
	static var answered:Array<Bool> = [];
	static var loaded = 0;
	static var failed = 0;
	static var client:FileServerClient;
	static var pendingTitle:String;

	static function main() {
		root = flash.Lib.current;
		drawSkin();
		addButtons();
		status = addText(AREA_X, 514, AREA_W, 24, 16, 0xFFE080);
		events = addText(AREA_X, 540, WIDTH - 2 * AREA_X, 56, 13, 0xC8DCF0);
		setStatus("waiting for the game parameters");

		Host.addCallback("_InitGameParams", function(args:Array<Dynamic>):Dynamic {
			onInit(args.length > 0 && args[0] != null ? Std.string(args[0]) : "");
			return "ok";
		});
		Host.addCallback("ClientCallJs", function(args:Array<Dynamic>):Dynamic {
			onClientCall([for (a in args) a == null ? "" : Std.string(a)]);
			return "ok";
		});
	}

	// --- screen ---------------------------------------------------------

	static function drawSkin() {
		var g = root.graphics;
		var box = new Matrix();
		box.createGradientBox(WIDTH, HEIGHT, Math.PI / 2);
		g.beginGradientFill(GradientType.LINEAR, ([0x18304C, 0x0A1420] : Array<UInt>), [1, 1], [0, 255], box);
		g.drawRect(0, 0, WIDTH, HEIGHT);
		g.endFill();

		var bar = new Matrix();
		bar.createGradientBox(WIDTH, 48, Math.PI / 2);
		g.beginGradientFill(GradientType.LINEAR, ([0x3C6C9C, 0x1E3C5E] : Array<UInt>), [1, 1], [0, 255], bar);
		g.drawRect(0, 0, WIDTH, 48);
		g.endFill();
		g.lineStyle(2, 0x9CC4F0);
		g.moveTo(0, 48);
		g.lineTo(WIDTH, 48);

		// picture panel and button panel
		g.lineStyle(1, 0x5C84B0);
		g.beginFill(0x000000, 0.35);
		g.drawRoundRect(AREA_X - 6, AREA_Y - 6, AREA_W + 12, AREA_H + 12, 14, 14);
		g.endFill();
		g.beginFill(0x000000, 0.25);
		g.drawRoundRect(buttonX() - 12, AREA_Y - 6, Button.WIDTH + 24, AREA_H + 12, 14, 14);
		g.endFill();

		var title = addText(20, 8, 500, 34, 22, 0xFFFFFF);
		title.text = "Demo Game";
	}

	static inline function buttonX():Int {
		return WIDTH - AREA_X - Button.WIDTH - 12;
	}

	static function addButtons() {
		var buttons:Array<{label:String, action:Void->Void}> = [
			{label: "Take over closing", action: function() send(["3"], "took over closing")},
			{label: "Full screen", action: function() send(["10", "5"], "full screen")},
			{label: "Leave full screen", action: function() send(["10", "4"], "leave full screen")},
			{label: "Client info", action: function() send(["7"], "asked for client information")},
			{label: "Title", action: function() send(["6", "Demo title changed"], "title changed")},
			{label: "Restart", action: function() send(["2"], "restart")},
			{label: "Close", action: function() send(["1"], "close")}
		];
		var y = AREA_Y + 8;
		for (b in buttons) {
			var button = new Button(b.label, b.action);
			button.x = buttonX();
			button.y = y;
			root.addChild(button);
			y += Button.HEIGHT + 16;
		}
	}

	static function addText(x:Float, y:Float, w:Float, h:Float, size:Int, colour:Int):TextField {
		var t = new TextField();
		t.defaultTextFormat = new TextFormat("_sans", size, colour, size >= 16);
		t.x = x;
		t.y = y;
		t.width = w;
		t.height = h;
		t.selectable = false;
		t.multiline = true;
		t.wordWrap = true;
		root.addChild(t);
		return t;
	}

	static function setStatus(text:String) {
		status.text = text;
	}

	static function note(text:String) {
		eventLines.push(text);
		if (eventLines.length > 3)
			eventLines.shift();
		events.text = eventLines.join("\n");
	}

	static function send(command:Array<Dynamic>, what:String) {
		note("sent " + command.join(" ") + " (" + what + ")");
		Host.jsCallClient(command);
	}

	// --- host calls -----------------------------------------------------

	static function onInit(vars:String) {
		if (initialised)
			return;
		initialised = true;
		var params = parseVars(vars);
		var pics = params.exists("pics") && params.get("pics") != "" ? params.get("pics") : DEFAULT_PICS;
		names = [for (n in pics.split(",")) if (StringTools.trim(n) != "") StringTools.trim(n)];
		answered = [for (_ in names) false];
		pendingTitle = params.get("title");
		var port = params.exists("connectPort") ? Std.parseInt(params.get("connectPort")) : null;
		if (port == null || port <= 0 || port > 65535) {
			setStatus("no file server port (connectPort) in the game parameters");
			return;
		}
		fetchAll(port);
	}

	static function onClientCall(args:Array<String>) {
		var code = args.length > 0 ? args[0] : "";
		switch (code) {
			case "1":
				if (closing)
					return;
				closing = true;
				note("close requested; closing in a second");
				haxe.Timer.delay(function() send(["1"], "closing after the request"), 1000);
			case "2" | "3":
				var what = code == "2" ? "down" : "up";
				note("right button " + what + " at " + arg(args, 1) + ", " + arg(args, 2));
			case "5":
				note("client info: network address " + arg(args, 1) + ", public address " + arg(args, 2) + ", origin "
					+ (args.length > 3 ? args.slice(3).join(",") : "(none)"));
			case "6":
				var index = Std.parseInt(arg(args, 1));
				note("function key " + (index == null ? arg(args, 1) : "F" + (index + 1)) + " (index " + arg(args, 1) + ")");
			default:
				note("ClientCallJs " + args.join(" "));
		}
	}

	static function arg(args:Array<String>, i:Int):String {
		return i < args.length ? args[i] : "";
	}

	// "a=b&c=d" into a map; values are URL-decoded when they decode cleanly.
	static function parseVars(vars:String):Map<String, String> {
		var map = new Map<String, String>();
		for (pair in vars.split("&")) {
			var eq = pair.indexOf("=");
			var key = eq < 0 ? pair : pair.substr(0, eq);
			var value = eq < 0 ? "" : pair.substr(eq + 1);
			try {
				value = StringTools.urlDecode(value);
			} catch (e:Dynamic) {}
			if (key != "")
				map.set(StringTools.trim(key), value);
		}
		return map;
	}

	// --- pictures ---------------------------------------------------------

	static function fetchAll(port:Int) {
		if (names.length == 0) {
			setStatus("loaded 0 files");
			return;
		}
		setStatus("loading " + names.length + " files from the file server on port " + port);
		client = new FileServerClient("127.0.0.1", port);
		client.onReply = onReply;
		client.onError = function(text:String) {
			setStatus("loaded " + loaded + " files; file server: " + text);
		};
		for (i in 0...names.length)
			client.getFile(i + 1, ECHO2, 0, TAG, names[i]);
	}

	static function onReply(reply:FileReply) {
		var index = reply.echo1 - 1;
		if (reply.tag != TAG || reply.echo2 != ECHO2 || index < 0 || index >= names.length || answered[index])
			return;
		answered[index] = true;
		if (reply.status == 0) {
			loaded++;
			caption(index, names[index] + " (" + reply.size + " bytes)");
			showPicture(index, reply);
		} else {
			failed++;
			caption(index, names[index] + ": not available");
			note("could not load " + names[index] + " from " + reply.address);
		}
		var left = names.length - loaded - failed;
		if (left > 0) {
			setStatus("loading: " + loaded + " of " + names.length + " files in");
			return;
		}
		client.close();
		setStatus("loaded " + loaded + " files" + (failed > 0 ? ", " + failed + " failed" : ""));
		if (pendingTitle != null && pendingTitle != "")
			send(["6", pendingTitle], "title from the game parameters");
	}

	// The cell of picture index: up to three columns, as many rows as needed,
	// with a caption line at the bottom.
	static function cell(index:Int):{x:Float, y:Float, w:Float, h:Float} {
		var columns = names.length < 3 ? names.length : 3;
		var rows = Std.int((names.length + columns - 1) / columns);
		var w = (AREA_W - (columns - 1) * CELL_GAP) / columns;
		var h = (AREA_H - (rows - 1) * CELL_GAP) / rows;
		return {
			x: AREA_X + (index % columns) * (w + CELL_GAP),
			y: AREA_Y + Std.int(index / columns) * (h + CELL_GAP),
			w: w,
			h: h
		};
	}

	static function caption(index:Int, text:String) {
		var c = cell(index);
		var t = addText(c.x, c.y + c.h - CAPTION_H, c.w, CAPTION_H, 12, 0xA0B8D0);
		t.text = text;
	}

	static function showPicture(index:Int, reply:FileReply) {
		var c = cell(index);
		var cellX = c.x;
		var cellY = c.y;
		var cellW = c.w;
		var cellH = c.h - CAPTION_H;

		var loader = new Loader();
		loader.contentLoaderInfo.addEventListener(Event.COMPLETE, function(_) {
			var w = loader.width;
			var h = loader.height;
			if (w <= 0 || h <= 0)
				return;
			// fit into the cell, never enlarge
			var scale = Math.min(1, Math.min(cellW / w, cellH / h));
			loader.scaleX = loader.scaleY = scale;
			loader.x = cellX + (cellW - w * scale) / 2;
			loader.y = cellY + (cellH - h * scale) / 2;
		});
		loader.x = cellX;
		loader.y = cellY;
		root.addChild(loader);
		try {
			loader.loadBytes(reply.data);
		} catch (e:Dynamic) {
			note("could not show " + names[index]);
		}
	}
}
