import flash.external.ExternalInterface;

// The page side of the player: calls out through ExternalInterface and
// callbacks the host can call in. A player without script access makes every
// call a no-op instead of an exception.
class Host {
	public static function call(name:String, args:Array<Dynamic>):Dynamic {
		if (!ExternalInterface.available)
			return null;
		try {
			// Not a spread call: the compiler would put the fixed name last.
			var all:Array<Dynamic> = [name];
			return Reflect.callMethod(ExternalInterface, ExternalInterface.call, all.concat(args));
		} catch (e:Dynamic) {
			return null;
		}
	}

	// The game window's command channel: the first argument is the command code.
	public static function jsCallClient(args:Array<Dynamic>):Dynamic {
		return call("JsCallClient", args);
	}

	// Registers a callback that takes any number of arguments (the player
	// would reject a call whose count differs from a fixed parameter list).
	public static function addCallback(name:String, handler:Array<Dynamic>->Dynamic):Bool {
		if (!ExternalInterface.available)
			return false;
		try {
			ExternalInterface.addCallback(name, Reflect.makeVarArgs(handler));
			return true;
		} catch (e:Dynamic) {
			return false;
		}
	}
}
