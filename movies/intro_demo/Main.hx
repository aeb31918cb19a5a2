import flash.display.GradientType;
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Matrix;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

// The demo launcher's intro: on a white stage (white is transparent in the
// intro dialog, so only the emblem shows on the desktop) a turning star
// emblem with the game's name, and four buttons: Enter ends the intro and
// opens the launcher window, Website opens link 1, Minimise and Quit.
class Main {
	static inline var WIDTH = 960;
	static inline var HEIGHT = 600;
	static inline var CX = 480;
	static inline var CY = 250;

	static var star:Shape;
	static var halo:Shape;
	static var frame = 0;

	static function main() {
		var root = flash.Lib.current;

		// The emblem: a dark disc with a golden ring; its outer glow is
		// drawn in steps that never reach pure white.
		halo = new Shape();
		root.addChild(halo);
		var disc = new Shape();
		var m = new Matrix();
		m.createGradientBox(360, 360, Math.PI / 2, CX - 180, CY - 180);
		disc.graphics.lineStyle(6, 0xD8A848);
		disc.graphics.beginGradientFill(GradientType.LINEAR, [0x3A2A78, 0x140C34], [1, 1], [0, 255], m);
		disc.graphics.drawCircle(CX, CY, 170);
		disc.graphics.endFill();
		root.addChild(disc);

		star = new Shape();
		drawStar(star, 110, 46, 0xF0C860);
		star.x = CX;
		star.y = CY - 10;
		root.addChild(star);

		var title = new TextField();
		title.defaultTextFormat = new TextFormat("_sans", 34, 0xF4E4B0, true);
		title.autoSize = TextFieldAutoSize.LEFT;
		title.selectable = false;
		title.text = "STAR LEGEND";
		title.x = CX - title.width / 2;
		title.y = CY + 96;
		root.addChild(title);

		var actions:Array<{label:String, call:String}> = [
			{label: "Enter", call: "end"},
			{label: "Website", call: "!1"},
			{label: "Minimise", call: "minimal"},
			{label: "Quit", call: "quit"}
		];
		var i = 0;
		for (a in actions) {
			var name = a.call;
			var button = new Button(a.label, function() Host.call(name, []), 150);
			button.x = CX - 2 * 170 + i * 170 + 10;
			button.y = CY + 200;
			root.addChild(button);
			i++;
		}
		root.addEventListener(Event.ENTER_FRAME, function(_) animate());
	}

	static function animate() {
		frame++;
		star.rotation = frame * 1.5;
		var pulse = 0.5 + 0.5 * Math.sin(frame / 12);
		halo.graphics.clear();
		// Solid rings, lighter outwards, so the emblem's edge stays crisp on
		// the desktop (a ring blended towards white would show as a pale rim).
		var colours = [0x6A4FC0, 0x7C62CC, 0x8E76D8, 0xA08AE2];
		var k = colours.length;
		while (k-- > 0) {
			halo.graphics.beginFill(colours[k]);
			halo.graphics.drawCircle(CX, CY, 174 + k * 5 + pulse * 6);
			halo.graphics.endFill();
		}
	}

	static function drawStar(shape:Shape, outer:Float, inner:Float, colour:Int) {
		var g = shape.graphics;
		g.lineStyle(3, 0x8A6420);
		g.beginFill(colour);
		for (p in 0...10) {
			var r = p % 2 == 0 ? outer : inner;
			var angle = -Math.PI / 2 + p * Math.PI / 5;
			if (p == 0)
				g.moveTo(r * Math.cos(angle), r * Math.sin(angle));
			else
				g.lineTo(r * Math.cos(angle), r * Math.sin(angle));
		}
		g.endFill();
	}
}
