import flash.display.GradientType;
import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.geom.Matrix;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

// A drawn push button with a centred label; lights up under the pointer.
class Button extends Sprite {
	public static inline var WIDTH = 260;
	public static inline var HEIGHT = 40;

	var hover = false;
	var boxWidth:Float;

	public function new(label:String, onClick:Void->Void, width:Float = WIDTH) {
		super();
		boxWidth = width;
		buttonMode = true;
		useHandCursor = true;
		mouseChildren = false;

		var text = new TextField();
		// Not pure white: in the intro white is transparent, and click-through.
		text.defaultTextFormat = new TextFormat("_sans", 16, 0xFFFCF0, true);
		text.autoSize = TextFieldAutoSize.LEFT;
		text.selectable = false;
		text.text = label;
		text.x = (boxWidth - text.width) / 2;
		text.y = (HEIGHT - text.height) / 2;
		addChild(text);

		draw();
		addEventListener(MouseEvent.ROLL_OVER, function(_) {
			hover = true;
			draw();
		});
		addEventListener(MouseEvent.ROLL_OUT, function(_) {
			hover = false;
			draw();
		});
		addEventListener(MouseEvent.CLICK, function(_) onClick());
	}

	function draw() {
		var g = graphics;
		g.clear();
		var box = new Matrix();
		box.createGradientBox(boxWidth, HEIGHT, Math.PI / 2);
		var colours:Array<UInt> = hover ? [0x5A9AE0, 0x2A5A9A] : [0x3A6EA8, 0x1C3E6A];
		g.lineStyle(1, 0x9CC4F0);
		g.beginGradientFill(GradientType.LINEAR, colours, [1, 1], [0, 255], box);
		g.drawRoundRect(0, 0, boxWidth, HEIGHT, 12, 12);
		g.endFill();
	}
}
