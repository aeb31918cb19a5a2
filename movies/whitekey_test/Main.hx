import flash.display.Sprite;
import flash.events.MouseEvent;

// Test movie for a colour-keyed movie window: white (the window's
// transparent colour) around two shapes, a blue block that stays and a green
// square the host moves. Reports go out as ExternalInterface calls:
//   "ready"                    once the first frame has run
//   "pressed", x, y            for every press on the stage (stage pixels)
// Callback:
//   place(x, y)                moves the green square's top-left corner
class Main {
	static function main() {
		var root = flash.Lib.current;
		// A white backdrop that takes presses anywhere on the stage.
		var backdrop = new Sprite();
		backdrop.graphics.beginFill(0xFFFFFF);
		backdrop.graphics.drawRect(0, 0, 400, 300);
		backdrop.graphics.endFill();
		root.addChild(backdrop);

		var block = new Sprite();
		block.graphics.beginFill(0x2050C0);
		block.graphics.drawRect(40, 60, 120, 180);
		block.graphics.endFill();
		root.addChild(block);

		var square = new Sprite();
		square.graphics.beginFill(0x20A040);
		square.graphics.drawRect(0, 0, 60, 60);
		square.graphics.endFill();
		square.x = 240;
		square.y = 60;
		root.addChild(square);

		root.stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) {
			Host.call("pressed", [Std.string(Math.round(e.stageX)), Std.string(Math.round(e.stageY))]);
		});
		Host.addCallback("place", function(args:Array<Dynamic>):Dynamic {
			square.x = Std.parseFloat(Std.string(args[0]));
			square.y = Std.parseFloat(Std.string(args[1]));
			return "ok";
		});
		Host.call("ready", []);
	}
}
