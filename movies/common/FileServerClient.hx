import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.net.Socket;
import flash.utils.ByteArray;
import flash.utils.Endian;

// One file-data reply of the launcher's file server.
typedef FileReply = {
	echo1:Int,
	echo2:Int,
	echo3:Int,
	tag:String,
	// 0: data holds the file; 1: the server could not fetch it
	status:Int,
	// status 0: the number of data bytes; status 1: the length of the
	// failed answer the server got from the network
	size:Float,
	data:ByteArray,
	// status 1 only: the address the server asked for
	address:String
}

// Client side of the launcher's file server connection: the connection magic,
// the greeting, get-file frames out and file-data frames back. Requests made
// before the greeting are held and sent right after it. Replies come in the
// order the server finishes them, so callers match them by echo words and tag.
class FileServerClient {
	static inline var GREETING = "ZHZX";
	static inline var MAGIC = "QZQK";
	static inline var CMD_GET_FILE = 2;
	// A reply larger than this is taken as a broken stream rather than waited for.
	static inline var MAX_BODY = 256.0 * 1024 * 1024;

	public var onReply:FileReply->Void;
	// Called at most once: a socket error, a protocol error, or the server
	// closing the connection. Nothing is reported after close().
	public var onError:String->Void;

	var socket:Socket;
	var greeted = false;
	var done = false;
	var held:Array<ByteArray> = [];
	var pending:ByteArray;

	public function new(host:String, port:Int) {
		pending = newBuffer();
		socket = new Socket();
		socket.endian = Endian.LITTLE_ENDIAN;
		socket.addEventListener(Event.CONNECT, onConnect);
		socket.addEventListener(ProgressEvent.SOCKET_DATA, onData);
		socket.addEventListener(Event.CLOSE, function(_) fail("connection closed"));
		socket.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) fail("io error: " + e.text));
		socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:SecurityErrorEvent) fail("security error: " + e.text));
		try {
			socket.connect(host, port);
		} catch (e:Dynamic) {
			// Reported from a timer so the owner has set its handlers by then.
			haxe.Timer.delay(function() fail("connect failed: " + Std.string(e)), 0);
		}
	}

	public function getFile(echo1:Int, echo2:Int, echo3:Int, tag:String, name:String) {
		var body = newBuffer();
		body.writeByte(CMD_GET_FILE);
		body.writeInt(echo1);
		body.writeInt(echo2);
		body.writeInt(echo3);
		writeString(body, tag);
		writeString(body, name);

		var frame = newBuffer();
		frame.writeByte(0xFF);
		frame.writeByte(0xCC);
		frame.writeByte(0xEE);
		frame.writeByte(0xCC);
		frame.writeUnsignedInt(body.length);
		frame.writeBytes(body);
		if (greeted)
			send(frame)
		else
			held.push(frame);
	}

	public function close() {
		if (done)
			return;
		done = true;
		try {
			socket.close();
		} catch (e:Dynamic) {}
	}

	function onConnect(_) {
		if (done)
			return;
		var magic = newBuffer();
		magic.writeUTFBytes(MAGIC);
		send(magic);
	}

	function onData(_) {
		if (done)
			return;
		socket.readBytes(pending, pending.length);
		if (!greeted) {
			if (buffered() < 4)
				return;
			pending.position = 0;
			if (pending.readUTFBytes(4) != GREETING) {
				fail("unexpected greeting");
				return;
			}
			greeted = true;
			for (frame in held)
				send(frame);
			held = [];
			consume(4);
		}
		parseFrames();
	}

	function parseFrames() {
		var start = 0;
		while (!done && buffered() - start >= 8) {
			pending.position = start;
			if (pending.readUnsignedByte() != 0xFF || pending.readUnsignedByte() != 0xCC || pending.readUnsignedByte() != 0xEE
				|| pending.readUnsignedByte() != 0xCC) {
				fail("bad frame from the server");
				return;
			}
			var length:Float = pending.readUnsignedInt();
			if (length > MAX_BODY) {
				fail("frame too large");
				return;
			}
			if (buffered() - start - 8 < length)
				break;
			var end = start + 8 + Std.int(length);
			var reply = parseBody(end);
			start = end;
			if (reply != null && onReply != null)
				onReply(reply);
		}
		if (!done)
			consume(start);
	}

	// Reads one frame body from pending.position up to end; null for a command
	// this client does not know.
	function parseBody(end:Int):Null<FileReply> {
		if (position() >= end || pending.readUnsignedByte() != CMD_GET_FILE)
			return null;
		var reply:FileReply = {
			echo1: 0,
			echo2: 0,
			echo3: 0,
			tag: "",
			status: 0,
			size: 0,
			data: null,
			address: ""
		};
		try {
			reply.echo1 = pending.readInt();
			reply.echo2 = pending.readInt();
			reply.echo3 = pending.readInt();
			reply.tag = readString(end);
			reply.status = pending.readUnsignedByte();
			reply.size = pending.readUnsignedInt();
			if (reply.status == 0) {
				var count = Std.int(Math.min(reply.size, end - position()));
				reply.data = new ByteArray();
				if (count > 0)
					pending.readBytes(reply.data, 0, count);
			} else {
				reply.address = readString(end);
			}
		} catch (e:Dynamic) {
			// A body shorter than its fields: keep what was read.
		}
		if (position() > end)
			pending.position = end;
		return reply;
	}

	function readString(end:Int):String {
		var n = pending.readUnsignedShort();
		n = Std.int(Math.min(n, end - position()));
		var text = n > 0 ? pending.readUTFBytes(n) : "";
		if (position() < end)
			pending.position += 1;
		return text;
	}

	static function writeString(out:ByteArray, text:String) {
		var bytes = new ByteArray();
		bytes.writeUTFBytes(text);
		out.writeShort(bytes.length);
		out.writeBytes(bytes);
		out.writeByte(0);
	}

	function consume(count:Int) {
		if (count == 0)
			return;
		var rest = newBuffer();
		if (buffered() > count)
			rest.writeBytes(pending, count, buffered() - count);
		pending = rest;
	}

	inline function position():Int {
		return cast pending.position;
	}

	inline function buffered():Int {
		return cast pending.length;
	}

	function send(bytes:ByteArray) {
		try {
			socket.writeBytes(bytes);
			socket.flush();
		} catch (e:Dynamic) {
			fail("write failed: " + Std.string(e));
		}
	}

	function fail(text:String) {
		if (done)
			return;
		close();
		if (onError != null)
			onError(text);
	}

	static function newBuffer():ByteArray {
		var b = new ByteArray();
		b.endian = Endian.LITTLE_ENDIAN;
		return b;
	}
}
