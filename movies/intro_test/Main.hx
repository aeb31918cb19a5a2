import flash.display.Sprite;
import flash.text.TextField;
import flash.text.TextFormat;

// Test movie for the intro dialog: on its first frame it draws a shape and
// then sends each of the dialog's requests once, in this order: "!1", "!2",
// "minimal", "quit", "end", and finally the FSCommand "quit".
class Main {
	static function main() {
		var root = flash.Lib.current;
		// White is the dialog's transparent colour, so the shape is not white.
		var shape = new Sprite();
		shape.graphics.beginFill(0xE08020);
		shape.graphics.drawRoundRect(20, 20, 360, 260, 40, 40);
		shape.graphics.endFill();
		root.addChild(shape);

		var label = new TextField();
		label.defaultTextFormat = new TextFormat("_sans", 24, 0x202020, true);
		label.text = "intro test";
		label.x = 40;
		label.y = 40;
		label.width = 300;
		label.height = 36;
		label.selectable = false;
		root.addChild(label);

		for (name in ["!1", "!2", "minimal", "quit", "end"])
			Host.call(name, []);
		flash.Lib.fscommand("quit", "");
	}
}
