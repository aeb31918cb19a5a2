// The player page: one Ruffle player filling the view, driven by the host
// program (flash/gtk/web_player.cc) through window.zkPlayer, reporting to it
// through the "zkplayer" script message handler.
//
// Host -> page: zkPlayer.warmUp(), zkPlayer.load(options), zkPlayer.unload(),
// zkPlayer.call(name, args), zkPlayer.play(), zkPlayer.stop(),
// zkPlayer.isPlaying().
// Page -> host: {kind: "page", href} once the page is loaded; {kind: "call", name,
// args} for every ExternalInterface.call of the movie; {kind: "fscommand",
// command, args}; {kind: "ready", generation} when the movie's first frame has
// run; {kind: "failed", generation, text} when a movie cannot be played.
"use strict";

(() => {
  const host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zkplayer;
  const post = (message) => {
    if (host) host.postMessage(message);
  };

  // Every argument reaches the host as text, the way the host reads them.
  const toText = (value) => {
    if (value === undefined || value === null) return "";
    if (typeof value === "object") {
      try {
        return JSON.stringify(value);
      } catch (e) {
        return String(value);
      }
    }
    return String(value);
  };

  // Movie -> host. Ruffle runs ExternalInterface.call(name, ...args) as
  //   new Function(`return (${name})(...arguments);`)(...args)
  // which evaluates the name as script: "!2" is not a function and throws, and
  // a crafted name would run any script in the page. Every call of that one
  // form becomes a message to the host instead, whatever the name; all other
  // uses of the Function constructor behave as before.
  let onMovieActivity = () => {};
  const externalCallForm = /^return \(([\s\S]*)\)\(\.\.\.arguments\);$/;
  const forwardExternalCall = (source) => {
    if (typeof source !== "string") return null;
    const match = externalCallForm.exec(source);
    if (!match) return null;
    const name = match[1];
    return function (...args) {
      onMovieActivity();
      post({ kind: "call", name: name, args: args.map(toText) });
      return undefined;
    };
  };
  const NativeFunction = window.Function;
  window.Function = new Proxy(NativeFunction, {
    construct(target, args) {
      return (args.length === 1 && forwardExternalCall(args[0])) || Reflect.construct(target, args);
    },
    apply(target, self, args) {
      return (args.length === 1 && forwardExternalCall(args[0])) || Reflect.apply(target, self, args);
    },
  });

  // Ruffle's WebAssembly (14 MB) from the host in one message, through the
  // player's web process extension when WebKit loaded it (it defines
  // zkplayerHostFile before any script of the page runs); through the
  // scheme otherwise, or when the host has no answer. Only this page's own
  // .wasm files; every other fetch is untouched.
  const hostFile = window.zkplayerHostFile;
  delete window.zkplayerHostFile;
  if (typeof hostFile === "function") {
    const nativeFetch = window.fetch;
    const ownWasmPath = (input) => {
      try {
        const url = new URL(input instanceof Request ? input.url : String(input), location.href);
        return url.origin === location.origin && url.pathname.endsWith(".wasm") ? url.pathname : null;
      } catch (e) {
        return null;
      }
    };
    window.fetch = function (input, init) {
      const path = ownWasmPath(input);
      if (!path) return nativeFetch.call(this, input, init);
      return hostFile(path).then((pieces) => {
        if (!pieces) return nativeFetch.call(this, input, init);
        // Handed on one by one, as a download's would be.
        const body = new ReadableStream({
          pull(controller) {
            if (pieces.length) controller.enqueue(pieces.shift());
            else controller.close();
          },
        });
        return new Response(body, { headers: { "Content-Type": "application/wasm" } });
      });
    };
  }

  // The movie's sound. WebKit renders a running audio context all the time,
  // silence included, at a cost of about a sixth of a core, and Ruffle feeds
  // its context a buffer every few tens of milliseconds whether the movie
  // makes a sound or not. So the real context runs only while it is wanted:
  // not while the page is hidden (its window minimised or in the tray), not
  // while its owner suspended it (Ruffle: the movie stopped), and not while
  // it has been given nothing but silence for a second ("quiet"). A quiet
  // context plays none of the silent buffers it is given but tells their
  // end on time, so Ruffle mixes on; the first buffer with sound in it
  // resumes the real context and plays. The context's clock, as Ruffle sees
  // it, runs on throughout. Ruffle takes the constructor when its core loads,
  // after this page.
  const kQuietAfterSeconds = 1;
  const audioContexts = [];  // WeakRefs
  const NativeAudioContext = window.AudioContext || window.webkitAudioContext;
  const isSilent = (buffer) => {
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < data.length; ++i) {
        if (data[i] !== 0) return false;
      }
    }
    return true;
  };
  // The options Ruffle makes its context with.
  const kRuffleOptions = { sampleRate: 44100 };
  const isRuffleOptions = (args) =>
    args.length === 1 && args[0] !== null && typeof args[0] === "object" &&
    Object.keys(args[0]).length === 1 && args[0].sampleRate === kRuffleOptions.sampleRate;
  let AudioContextClass = null;
  if (NativeAudioContext && window.AudioBufferSourceNode) {
    const nativeStart = AudioBufferSourceNode.prototype.start;
    AudioContextClass = class PlayerAudioContext extends NativeAudioContext {
      static #ahead = null;  // made for Ruffle's first context, not taken yet
      static #madeAhead = false;
      #held = false;      // made ahead: suspended once it has started
      #paused = false;    // suspended by its owner
      #quiet = false;
      #quietSince = 0;    // performance.now() when it went quiet
      #quietBase = 0;     // the clock then
      #offset = 0;        // the clock less the real context's
      #silence = 0;       // seconds of silence started in a row
      #playing = new Set();  // buffers started for real, not ended: {node, handler, wrapper, end}

      constructor(...args) {
        const ahead = PlayerAudioContext.#ahead;
        if (ahead && isRuffleOptions(args)) {
          PlayerAudioContext.#ahead = null;
          ahead.#held = false;
          ahead.resume().catch(() => {});
          return ahead;
        }
        super(...args);
        audioContexts.push(new WeakRef(this));
        this.follow();
      }

      // Starting a page's first audio context starts WebKit's media
      // framework, which holds the page's main thread for a while (several
      // tenths of a second on a loaded machine, more when its plugin
      // registry has to be made anew), and has WebKit look up the desktop's
      // session bus (for its media controls). Ruffle does it when it builds
      // its player, just before the movie's first frame, while its
      // WebAssembly runs for the first time and JavaScriptCore's compiler
      // threads keep stopping the main thread with signals to install
      // faster code (GLib's look-up fails on a signal that lands at the wrong
      // moment, and the web process ends). So the context Ruffle will ask for
      // is made while its WebAssembly compiles, when no WebAssembly runs
      // yet and the main thread has nothing else to do; it is held suspended
      // once started, and Ruffle's first context is that one.
      static makeAhead() {
        if (PlayerAudioContext.#madeAhead) return;
        PlayerAudioContext.#madeAhead = true;
        let context;
        try {
          context = new PlayerAudioContext(kRuffleOptions);
        } catch (e) {
          return;
        }
        context.#held = true;
        const hold = () => {
          if (!context.#held || !context.rendering) return;
          context.removeEventListener("statechange", hold);
          context.suspend().catch(() => {});
        };
        context.addEventListener("statechange", hold);
        PlayerAudioContext.#ahead = context;
      }

      get currentTime() {
        if (this.#quiet) return this.#quietBase + (performance.now() - this.#quietSince) / 1000;
        return super.currentTime + this.#offset;
      }
      // Running as far as the owner can tell unless it suspended it: quiet,
      // while the page is hidden, or still starting (WebKit starts a
      // context's rendering a while after it is made or resumed; Ruffle
      // holds a new player back 200 ms when its context is not running).
      get state() {
        const real = super.state;
        return real === "closed" || this.#paused ? real : "running";
      }
      // Whether WebKit renders it (for tests and the benchmark).
      get rendering() {
        return super.state === "running";
      }
      suspend() {
        this.#paused = true;
        return this.follow();
      }
      resume() {
        this.#paused = false;
        return this.follow();
      }
      // Runs the real context exactly while it is wanted.
      follow() {
        if (super.state === "closed") return Promise.resolve();
        const run = !this.#paused && !this.#quiet && !document.hidden;
        if (run && super.state !== "running") return super.resume();
        if (!run && super.state === "running") return super.suspend();
        return Promise.resolve();
      }

      createBufferSource() {
        const node = super.createBufferSource();
        node.start = (when = 0, ...rest) => this.#start(node, when, rest);
        return node;
      }

      #start(node, when, rest) {
        const buffer = node.buffer;
        const duration = buffer ? buffer.duration : 0;
        const silent = !buffer || isSilent(buffer);
        if (this.#quiet) {
          if (silent) {
            this.#tellEnd(node.onended, node, when + duration);
            return;
          }
          this.#wake();
        }
        this.#silence = silent ? this.#silence + duration : 0;
        const entry = { node, handler: node.onended, wrapper: null, end: when + duration };
        entry.wrapper = (event) => {
          this.#playing.delete(entry);
          if (entry.handler) entry.handler.call(node, event);
        };
        node.onended = entry.wrapper;
        this.#playing.add(entry);
        nativeStart.call(node, Math.max(0, when - this.#offset), ...rest);
        if (this.#silence >= kQuietAfterSeconds && !this.#paused && !document.hidden) this.#sleep();
      }

      #sleep() {
        this.#quietBase = this.currentTime;
        this.#quietSince = performance.now();
        this.#quiet = true;
        // What is playing now is silence: it stops, its end is told on time.
        for (const entry of this.#playing) {
          const node = entry.node;
          const handler = node.onended === entry.wrapper ? entry.handler : node.onended;
          node.onended = null;
          try {
            node.stop();
            node.disconnect();
          } catch (e) {}
          this.#tellEnd(handler, node, entry.end);
        }
        this.#playing.clear();
        this.follow();
      }

      #wake() {
        const now = this.currentTime;
        this.#quiet = false;
        this.#silence = 0;
        this.#offset = now - super.currentTime;
        this.follow();
      }

      #tellEnd(handler, node, end) {
        if (typeof handler !== "function") return;
        const delay = Math.max(0, (end - this.currentTime) * 1000);
        setTimeout(() => handler.call(node, new Event("ended")), delay);
      }
    };
    window.AudioContext = AudioContextClass;
    const nativeInstantiateStreaming = WebAssembly.instantiateStreaming;
    const nativeInstantiate = WebAssembly.instantiate;
    const makeAhead = () => setTimeout(() => AudioContextClass.makeAhead(), 0);
    if (nativeInstantiateStreaming) {
      WebAssembly.instantiateStreaming = function (...args) {
        makeAhead();
        return nativeInstantiateStreaming.apply(this, args);
      };
    }
    WebAssembly.instantiate = function (...args) {
      // A module compiled already runs at once.
      if (!(args[0] instanceof WebAssembly.Module)) makeAhead();
      return nativeInstantiate.apply(this, args);
    };
  }
  document.addEventListener("visibilitychange", () => {
    for (const ref of audioContexts) {
      const context = ref.deref();
      if (context) context.follow().catch(() => {});
    }
  });

  installFrameSkipping();

  // While the page is hidden Ruffle ticks the movie from a worker (WebKit
  // holds a hidden page's own timers to once a second): the worker's timer
  // asks for a tick once a frame, and each tick runs the frames due, the
  // movie's timers and its sockets, and builds a picture that nobody sees.
  // Ruffle's worker is replaced by one that asks every fourth frame: the
  // movie keeps its pace and answers within a few frames, the picture is
  // built a quarter as often, and neither thread wakes in between. Ruffle
  // runs no more frames in a tick than fit into one frame's time at the pace
  // of its recent frames (the rest are dropped), so a movie whose ticks take
  // long is asked for fewer frames a tick. Ruffle makes its worker from a
  // script of its own (a blob: address) as the page is hidden; every other
  // worker is made as asked.
  const kFramesPerHiddenTick = 4;
  const NativeWorker = window.Worker;
  const frameMs = () => {
    const metadata = current && current.element.ruffle().metadata;
    return 1000 / ((metadata && metadata.frameRate) || 24);
  };
  // Ruffle's worker, slower and on its own clock: a tick every few frames,
  // kept to the frames' pace rather than counted from the last tick. Ruffle
  // answers each tick ("ack") to ask for the next one; that answer is not
  // passed on, so the worker's thread wakes once a tick, and the page tells
  // the worker only when it should ask for fewer or more frames a tick.
  const tickerScript = (frameMs) => `
    const frameMs = ${frameMs};
    let frames = ${kFramesPerHiddenTick};
    let next = performance.now() + frames * frameMs;
    const tick = () => {
      self.postMessage("tick");
      const now = performance.now();
      next = Math.max(next + frames * frameMs, now + frameMs);
      setTimeout(tick, next - now);
    };
    self.onmessage = (event) => {
      frames = event.data;
    };
    setTimeout(tick, frames * frameMs);`;
  // Ruffle's side of the ticker: its handler runs for each tick (one that
  // comes too soon after the last, queued while the page was busy, is
  // skipped) and its answers are dropped.
  const driveTicker = (worker, frameMs) => {
    let handler = null;
    let frames = kFramesPerHiddenTick;
    let msPerFrame = 0;
    let last = -Infinity;
    Object.defineProperty(worker, "onmessage", {
      configurable: true,
      get: () => handler,
      set: (value) => {
        handler = value;
      },
    });
    worker.postMessage = () => {};
    worker.addEventListener("message", (event) => {
      const start = performance.now();
      if (typeof handler !== "function" || start - last < frameMs / 2) return;
      last = start;
      handler.call(worker, event);
      const ms = (performance.now() - start) / frames;
      msPerFrame = msPerFrame ? 0.75 * msPerFrame + 0.25 * ms : ms;
      const wanted = Math.max(1, Math.min(kFramesPerHiddenTick, Math.floor(frameMs / msPerFrame)));
      if (wanted !== frames) {
        frames = wanted;
        NativeWorker.prototype.postMessage.call(worker, frames);
      }
    });
    return worker;
  };
  if (NativeWorker) {
    window.Worker = function Worker(url, options) {
      if (!new.target) throw new TypeError("Worker needs new");
      if (document.hidden && String(url).startsWith("blob:")) {
        const ms = frameMs();
        const script = new Blob([tickerScript(ms)], { type: "application/javascript" });
        const address = URL.createObjectURL(script);
        try {
          return driveTicker(Reflect.construct(NativeWorker, [address], new.target), ms);
        } finally {
          URL.revokeObjectURL(address);
        }
      }
      return Reflect.construct(NativeWorker, [url, options], new.target);
    };
    window.Worker.prototype = NativeWorker.prototype;
  }

  // Ruffle comes in two builds of its WebAssembly, one using extensions
  // (SIMD and others) and a plain one, and takes the first when the engine
  // validates its probe modules for each extension. JavaScriptCore's
  // interpreter, where Ruffle's functions start, runs no SIMD: a function
  // that uses it is compiled before it first runs, and Ruffle's player is
  // built later. The plain build starts the movie sooner at the same CPU
  // while it plays. The page validates no other module.
  WebAssembly.validate = () => false;

  // Read by ruffle.js when it loads: no replacing of <object>/<embed>.
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {
    polyfills: false,
    autoplay: "on",
    unmuteOverlay: "hidden",
    splashScreen: false,
    contextMenu: "off",
    showSwfDownload: false,
    warnOnUnsupportedContent: false,
    upgradeToHttps: false,
    openUrlMode: "deny",
    allowFullscreen: false,
    logLevel: "error",
  };

  // A movie is "ready" once its first frame has run: the first sign of its
  // script (a callback registered, an external call, an fscommand) seen from
  // outside the player's tick, or, for a movie whose first frame shows none,
  // a while after its header was read.
  const kQuietMovieReadyMs = 1500;
  const kReadyPollMs = 10;

  let current = null;  // {generation, element, ready, failed, held, baseline}

  const ownNames = (element) => Object.getOwnPropertyNames(element).length;

  const deliver = (movie, name, args) => {
    const element = movie.element;
    // The movie's callbacks are the element's own properties (Ruffle defines
    // one for each ExternalInterface.addCallback).
    if (!Object.prototype.hasOwnProperty.call(element, name)) return { state: "failed" };
    try {
      const result = element.ruffle().callExternalInterface(name, ...args);
      return { state: "done", result: toText(result) };
    } catch (e) {
      return { state: "failed" };
    }
  };

  const markReady = (movie) => {
    if (movie.ready || movie.failed || movie !== current) return;
    movie.ready = true;
    clearInterval(movie.poll);
    clearTimeout(movie.quiet);
    post({ kind: "ready", generation: movie.generation });
    // Held calls in their order; the movie may answer one with external calls.
    while (movie.held.length && movie === current) {
      const { name, args } = movie.held.shift();
      deliver(movie, name, args);
    }
  };

  const fail = (movie, text) => {
    if (movie.ready || movie.failed) return;
    movie.failed = true;
    clearInterval(movie.poll);
    clearTimeout(movie.quiet);
    movie.held = [];
    post({ kind: "failed", generation: movie.generation, text: String(text) });
  };

  const unload = () => {
    const movie = current;
    current = null;
    onMovieActivity = () => {};
    if (!movie) return;
    clearInterval(movie.poll);
    clearTimeout(movie.quiet);
    movie.held = [];
    movie.element.remove();
  };

  // A player made ahead of its movie has Ruffle loaded at once, through a
  // hidden player. Ruffle loads its WebAssembly only for a player given a
  // movie, and then builds that player; this one has an option Ruffle
  // cannot apply (a letterbox that is not text), so Ruffle stops once the
  // WebAssembly is ready instead of building a player that would only be
  // thrown away (its memory stays with the page's WebAssembly memory). Ruffle
  // keeps the compiled module for every later player of the page. The
  // player is removed only once its load has settled: one removed before
  // then that Ruffle built after all would stay in memory, running detached,
  // for the page's life. A movie loaded meanwhile waits for that moment.
  let warmDone = null;  // settled once the warm-up player is gone
  const kEmptyMovie = [0x46, 0x57, 0x53, 0x0a, 0x0f, 0, 0, 0, 0x00, 0x00, 0x1e, 0x01, 0x00, 0x00, 0x00];
  const warmUp = () => {
    if (current || warmDone) return;
    const warm = window.RufflePlayer.newest().createPlayer();
    warm.style.visibility = "hidden";
    document.getElementById("stage").appendChild(warm);
    const loaded = warm.ruffle().load({
      data: new Uint8Array(kEmptyMovie),
      autoplay: "off",
      splashScreen: false,
      unmuteOverlay: "hidden",
      preferredRenderer: "canvas",
      letterbox: {},
    });
    warmDone = loaded.catch(() => {}).then(() => warm.remove());
  };

  const load = (options) => {
    unload();
    const element = window.RufflePlayer.newest().createPlayer();
    const movie = {
      generation: options.generation,
      element: element,
      ready: false,
      failed: false,
      held: [],
      baseline: 0,
      activity: false,
      poll: 0,
      quiet: 0,
    };
    current = movie;
    element.onFSCommand = (command, args) => {
      onMovieActivity();
      post({ kind: "fscommand", command: toText(command), args: toText(args) });
      return true;
    };
    onMovieActivity = () => {
      movie.activity = true;
    };
    document.getElementById("stage").appendChild(element);
    movie.baseline = ownNames(element);
    movie.poll = setInterval(() => {
      if (movie.activity || ownNames(element) !== movie.baseline) markReady(movie);
    }, kReadyPollMs);
    element.addEventListener("loadedmetadata", () => {
      movie.quiet = setTimeout(() => markReady(movie), kQuietMovieReadyMs);
    });

    const config = {
      url: options.url,
      allowScriptAccess: true,
      autoplay: "on",
      splashScreen: false,
      unmuteOverlay: "hidden",
      preferredRenderer: options.renderer || "canvas",
      socketProxy: [],
    };
    if (options.socketPort > 0) {
      const proxyUrl = "ws://127.0.0.1:" + options.socketPort;
      config.socketProxy = [
        { host: "127.0.0.1", port: options.socketPort, proxyUrl: proxyUrl },
        { host: "localhost", port: options.socketPort, proxyUrl: proxyUrl },
      ];
    }
    const start = () => {
      if (current === movie) element.ruffle().load(config).catch((e) => fail(movie, e));
    };
    if (warmDone) {
      warmDone.then(start);
    } else {
      start();
    }
  };

  // Host -> movie. Returns {state: "done", result} when the callback ran,
  // {state: "held"} when the movie is still loading (the call runs once it
  // is ready, in order), {state: "failed"} otherwise.
  const call = (name, args) => {
    const movie = current;
    if (!movie || movie.failed) return { state: "failed" };
    if (!movie.ready || movie.held.length) {
      movie.held.push({ name: String(name), args: Array.from(args || [], String) });
      return { state: "held" };
    }
    return deliver(movie, String(name), Array.from(args || [], String));
  };

  window.zkPlayer = Object.freeze({
    warmUp: warmUp,
    load: load,
    unload: unload,
    call: call,
    play: () => {
      if (current) current.element.ruffle().resume();
    },
    stop: () => {
      if (current) current.element.ruffle().suspend();
    },
    isPlaying: () => !!current && !current.failed && current.element.ruffle().isPlaying,
    // How many of the page's audio contexts WebKit renders now (tests).
    audioRendering: () =>
      audioContexts.filter((ref) => {
        const context = ref.deref();
        return context && context.rendering;
      }).length,
  });

  document.addEventListener("DOMContentLoaded", () => post({ kind: "page", href: location.href }));
})();

// Drawing only what changed. Ruffle draws every frame of the movie in full
// (30 times a second for a still picture) and WebKit then copies and paints
// the whole view each time, which costs more than the movie itself. So the
// drawing calls on the page's own canvases are held for the length of the
// task that makes them (one frame of the movie) and compared with the
// previous frame's: a frame that starts from a cleared canvas and is drawn
// exactly as the two before it is dropped, the canvas is not touched and
// WebKit paints nothing. While the page is hidden (its window minimised or
// in the tray) nothing is drawn; the first frame once it is seen again is.
//
// While the page is hidden Ruffle still renders each tick it runs, and what
// its drawing costs before the dropped calls is cut too: the paths and
// gradients it makes are not described (they count as unique), the matrices
// it makes for them are plain objects, and the values of its colour filter
// are kept back until the page is seen again.
//
// Held calls keep their order and run at the end of their task, before the
// page can be painted. Anything that could tell the difference runs them
// first: reading the canvas or its state, changing a path, gradient,
// pattern or picture that a held call uses, and a call with an argument
// that cannot be compared (pixel data, video, a canvas of another kind).
// Canvases outside the page (Ruffle's bitmaps) are drawn at once; a frame
// that draws one of them is compared by how often it was drawn on.
function installFrameSkipping() {
  const Context = window.CanvasRenderingContext2D;
  const NativePath = window.Path2D;
  const Matrix = window.DOMMatrixReadOnly;
  const NativeMatrix = window.DOMMatrix;
  if (!Context || !NativePath || !Matrix || !NativeMatrix || typeof queueMicrotask !== "function") {
    return;
  }
  const contextProto = Context.prototype;
  const canvasOf = Object.getOwnPropertyDescriptor(contextProto, "canvas").get;

  const kHeld = new Set("save restore scale rotate translate transform setTransform resetTransform reset beginPath fill stroke clip moveTo lineTo closePath bezierCurveTo quadraticCurveTo arc arcTo ellipse rect roundRect fillRect strokeRect clearRect fillText strokeText drawImage setLineDash".split(" "));
  const kFactories = new Set("createLinearGradient createRadialGradient createConicGradient createPattern createImageData".split(" "));
  const kReaders = new Set("getImageData measureText isPointInPath isPointInStroke getTransform getLineDash getContextAttributes isContextLost".split(" "));
  const kTransforms = new Set(["scale", "rotate", "translate", "transform", "setTransform"]);

  let pageHidden = document.hidden;
  let showHidden = () => {};  // applies what was kept back while hidden
  document.addEventListener("visibilitychange", () => {
    pageHidden = document.hidden;
    window.DOMMatrix = pageHidden ? HiddenMatrix : NativeMatrix;
    if (!pageHidden) showHidden();
  });

  // What DOMMatrix makes while the page is hidden: Ruffle makes one for
  // every shape it renders, only to give it to a drawing call that is
  // dropped or to a path (which takes any object with a to f). The few
  // methods Ruffle uses on one are there; inverse() gives a real matrix.
  class HiddenMatrix {
    constructor(values) {
      const v = values && values.length === 6 ? values : [1, 0, 0, 1, 0, 0];
      this.a = v[0];
      this.b = v[1];
      this.c = v[2];
      this.d = v[3];
      this.e = v[4];
      this.f = v[5];
      this.is2D = true;
    }
    inverse() {
      return new NativeMatrix([this.a, this.b, this.c, this.d, this.e, this.f]).inverse();
    }
    static fromMatrix(m) {
      return NativeMatrix.fromMatrix(m);
    }
  }
  if (pageHidden) window.DOMMatrix = HiddenMatrix;

  // ---- describing paths, gradients, patterns and pictures by value --------
  // A path or gradient is described by a hash of how it was made (Ruffle
  // makes new ones every frame for strokes and masks); one whose making was
  // not seen is unique.
  const f64 = new Float64Array(1);
  const u32 = new Uint32Array(f64.buffer);
  let nextId = 1;
  const described = new WeakMap();  // path or gradient -> {h1, h2, used}
  const patterns = new WeakMap();   // pattern -> {matrix, used}
  const kUsed = Symbol("used");     // on a canvas: the task that used it
  const kDrawn = Symbol("drawn");   // on a canvas: how often it was drawn on
  const kFrame = Symbol("frame");   // on a context: its frame state

  const mix = (e, word) => {
    let h1 = Math.imul((e.h1 ^ word) | 0, 0x9e3779b1);
    e.h1 = (h1 << 13) | (h1 >>> 19);
    e.h2 = Math.imul((e.h2 + word) | 0, 0x85ebca77) ^ (e.h2 >>> 15);
  };
  const mixText = (e, text) => {
    for (let i = 0; i < text.length; ++i) mix(e, text.charCodeAt(i));
    mix(e, text.length);
  };
  const unique = () => ({ h1: nextId++, h2: 0x5bd1e995, used: 0 });
  const entryOf = (object) => {
    let e = described.get(object);
    if (!e) described.set(object, (e = unique()));
    return e;
  };
  const keyOf = (e) => (e.h1 >>> 0) * 0x200000 + (e.h2 >>> 11);
  const isMatrix = (v) => v instanceof Matrix;
  const matrixValues = (m) => [m.a, m.b, m.c, m.d, m.e, m.f, m.is2D ? 1 : 0];
  // Mixes a value into a description; false when it cannot be described.
  const mixValue = (e, v) => {
    switch (typeof v) {
      case "number":
        f64[0] = v;
        mix(e, u32[0]);
        mix(e, u32[1]);
        return true;
      case "string":
        mixText(e, v);
        return true;
      case "boolean":
      case "undefined":
        mixText(e, String(v));
        return true;
    }
    if (v instanceof NativePath) {
      const source = entryOf(v);
      mix(e, source.h1);
      mix(e, source.h2);
      return true;
    }
    if (isMatrix(v)) {
      for (const n of matrixValues(v)) mixValue(e, n);
      return true;
    }
    if (v && typeof v === "object" && !Array.isArray(v)) {
      // A matrix given as a dictionary ({a, b, ...}).
      for (const name of ["a", "b", "c", "d", "e", "f", "m11", "m12", "m21", "m22", "m41", "m42"]) {
        if (!mixValue(e, v[name])) return false;
      }
      return true;
    }
    return false;
  };

  // ---- frames ------------------------------------------------------------------
  let taskSerial = 1;
  let open = [];  // frames with calls in this task

  const newFrame = (context) => ({
    context,
    canvas: canvasOf.call(context),
    held: [],       // [function, target, arguments] triples, in order
    live: false,    // the held calls ran; later ones run at once
    keys: null,     // this frame's description; null until it differs from `last`
    pos: 0,
    last: null,     // the description of the frame last drawn
    repeats: 0,     // frames drawn in a row with that description
    width: -1,      // the canvas's size and drawings when it was last drawn
    height: -1,
    drawn: -1,
    // Does the frame start from a cleared canvas: decided by its first
    // drawing; the transform and compositing known to be plain till then.
    clean: undefined,
    plain: false,
    copy: false,
    depth: 0,       // save() less restore(); unbalanced frames are not dropped
    unbalanced: false,
  });

  const pushKey = (frame, k) => {
    if (frame.keys) {
      frame.keys.push(k);
    } else if (frame.last && frame.pos < frame.last.length && Object.is(frame.last[frame.pos], k)) {
      // Same as the last frame so far: nothing to store.
    } else {
      frame.keys = frame.last ? frame.last.slice(0, frame.pos) : [];
      frame.keys.push(k);
    }
    ++frame.pos;
  };

  // Keys of one argument; false when it cannot be compared.
  const pushArgument = (frame, v) => {
    if (v === null || typeof v !== "object") {
      pushKey(frame, v);
      return true;
    }
    if (v instanceof NativePath || v instanceof CanvasGradient) {
      const e = entryOf(v);
      e.used = taskSerial;
      pushKey(frame, kPathMark);
      pushKey(frame, keyOf(e));
      return true;
    }
    if (v instanceof CanvasPattern) {
      let e = patterns.get(v);
      if (!e) patterns.set(v, (e = { matrix: null, used: 0 }));
      e.used = taskSerial;
      pushKey(frame, v);
      for (const n of e.matrix || []) pushKey(frame, n);
      return true;
    }
    if (v instanceof HTMLCanvasElement) {
      v[kUsed] = taskSerial;
      pushKey(frame, v);
      pushKey(frame, v[kDrawn] || 0);
      return true;
    }
    if (window.ImageBitmap && v instanceof ImageBitmap) {
      pushKey(frame, v);
      return true;
    }
    if (isMatrix(v)) {
      pushKey(frame, kMatrixMark);
      for (const n of matrixValues(v)) pushKey(frame, n);
      return true;
    }
    if (Array.isArray(v) && v.every((n) => typeof n === "number")) {
      pushKey(frame, kArrayMark);
      pushKey(frame, v.length);
      for (const n of v) pushKey(frame, n);
      return true;
    }
    return false;
  };
  const kPathMark = {};
  const kMatrixMark = {};
  const kArrayMark = {};

  const runHeld = (frame) => {
    const held = frame.held;
    frame.held = [];
    for (let i = 0; i < held.length; i += 3) {
      // Errors went to the caller before; the movie draws on regardless.
      try {
        held[i].apply(held[i + 1], held[i + 2]);
      } catch (e) {}
    }
  };

  // Runs every held call now; the frames stay open and draw at once.
  const flushAll = () => {
    for (const frame of open) {
      if (frame.live) continue;
      frame.live = true;
      runHeld(frame);
    }
  };

  const closeFrames = () => {
    const frames = open;
    open = [];
    ++taskSerial;
    for (const frame of frames) {
      const canvas = frame.canvas;
      const same = !frame.keys && frame.last !== null && frame.pos === frame.last.length;
      const unchanged =
        same &&
        canvas.width === frame.width &&
        canvas.height === frame.height &&
        (canvas[kDrawn] || 0) === frame.drawn;
      if (!frame.live && unchanged && frame.repeats >= 2 && frame.clean === true &&
          frame.depth === 0 && !frame.unbalanced) {
        frame.held = [];
      } else {
        if (!frame.live) runHeld(frame);
        frame.repeats = unchanged ? frame.repeats + 1 : 1;
        if (frame.keys) {
          frame.last = frame.keys;
        } else if (frame.last && frame.pos < frame.last.length) {
          frame.last = frame.last.slice(0, frame.pos);  // a shorter frame
        }
        frame.width = canvas.width;
        frame.height = canvas.height;
        frame.drawn = canvas[kDrawn] || 0;
      }
      frame.keys = null;
      frame.pos = 0;
      frame.live = false;
      frame.clean = undefined;
      frame.plain = false;
      frame.copy = false;
      frame.depth = 0;
      frame.unbalanced = false;
    }
  };

  const openFrame = (frame) => {
    if (open.length === 0) queueMicrotask(closeFrames);
    open.push(frame);
  };

  // The frame of a context that draws on a canvas of the page; null for
  // one outside it.
  const frameOf = (context) => {
    const frame = context[kFrame];
    if (frame) return frame;
    if (!canvasOf.call(context).isConnected) return null;
    return (context[kFrame] = newFrame(context));
  };

  // A call that changes pixels of a canvas outside the page.
  const drawnOutside = (context) => {
    const canvas = canvasOf.call(context);
    if (open.length && canvas[kUsed] === taskSerial) flushAll();
    canvas[kDrawn] = (canvas[kDrawn] || 0) + 1;
  };

  // Follows whether the frame starts from a cleared canvas.
  const followStart = (frame, name, args) => {
    if (name === "save") ++frame.depth;
    if (name === "restore" && --frame.depth < 0) frame.unbalanced = true;
    if (frame.clean !== undefined) return;
    if (name === "resetTransform") {
      frame.plain = true;
    } else if (name === "setTransform") {
      const [a, b, c, d, e, f] = args;
      frame.plain = args.length === 6 && a === 1 && b === 0 && c === 0 && d === 1 && e === 0 && f === 0;
    } else if (kTransforms.has(name)) {
      frame.plain = false;
    } else if (name === "=globalCompositeOperation") {
      frame.copy = args[0] === "copy";
    } else if (name === "fillRect" || name === "clearRect") {
      const canvas = frame.canvas;
      const [x, y, w, h] = args;
      const covers = x <= 0 && y <= 0 && x + w >= canvas.width && y + h >= canvas.height;
      frame.clean = frame.depth === 0 && frame.plain && covers && (name === "clearRect" || frame.copy);
    } else if (name[0] !== "=" && name !== "save" && name !== "beginPath" && name !== "setLineDash") {
      frame.clean = false;
    }
  };

  // Nothing is shown: nothing drawn. The next frame seen is drawn in full.
  const dropHidden = (frame) => {
    frame.last = null;
    frame.repeats = 0;
  };

  // A call on a context of the page: held, or run at once.
  const draw = (frame, name, native, args) => {
    if (open.indexOf(frame) < 0) openFrame(frame);
    followStart(frame, name, args);
    pushKey(frame, name);
    pushKey(frame, args.length);
    let comparable = true;
    for (const a of args) {
      if (!pushArgument(frame, a)) {
        comparable = false;
        break;
      }
    }
    if (!comparable) {
      // Never the same as another frame, and the argument may change after
      // the call: this frame draws at once from here.
      pushKey(frame, {});
      flushAll();
    }
    if (frame.live) {
      native.apply(frame.context, args);
    } else {
      // The caller may change a matrix or an array it passed; held calls get
      // copies.
      frame.held.push(native, frame.context, args.map((a) =>
        isMatrix(a) ? NativeMatrix.fromMatrix(a) : Array.isArray(a) ? a.slice() : a));
    }
  };

  // ---- the context's methods and properties -------------------------------
  for (const name of Object.getOwnPropertyNames(contextProto)) {
    const descriptor = Object.getOwnPropertyDescriptor(contextProto, name);
    if (name === "constructor" || name === "canvas") continue;
    if (typeof descriptor.value === "function") {
      const native = descriptor.value;
      let wrapper;
      if (kHeld.has(name)) {
        wrapper = function () {
          const frame = frameOf(this);
          if (!frame) {
            drawnOutside(this);
            return native.apply(this, arguments);
          }
          if (pageHidden) return dropHidden(frame);
          return draw(frame, name, native, Array.prototype.slice.call(arguments));
        };
      } else if (kFactories.has(name)) {
        wrapper = function (...args) {
          const made = native.apply(this, args);
          if (made instanceof CanvasGradient && !pageHidden) {
            const e = unique();
            e.h1 = 0x2f1c;
            mixText(e, name);
            for (const a of args) if (!mixValue(e, a)) return made;  // stays unique
            described.set(made, e);
          }
          return made;
        };
      } else {
        // Reads the canvas or its state, or unknown: the held calls first.
        const reads = kReaders.has(name);
        wrapper = function (...args) {
          const frame = this[kFrame];
          if (frame) {
            if (open.indexOf(frame) >= 0) flushAll();
            if (!reads) {
              frame.last = null;  // unknown effect: the next frame is drawn
              frame.repeats = 0;
            }
          } else if (!reads) {
            drawnOutside(this);
          }
          return native.apply(this, args);
        };
      }
      Object.defineProperty(contextProto, name, { ...descriptor, value: wrapper });
    } else if (descriptor.set) {
      const { get, set } = descriptor;
      const key = "=" + name;
      Object.defineProperty(contextProto, name, {
        ...descriptor,
        get() {
          const frame = this[kFrame];
          if (frame && open.indexOf(frame) >= 0) flushAll();
          return get.call(this);
        },
        set(value) {
          const frame = frameOf(this);
          if (!frame) return set.call(this, value);
          if (pageHidden) return dropHidden(frame);
          draw(frame, key, set, [value]);
        },
      });
    }
  }

  // ---- what held calls may refer to ----------------------------------------
  // A path or gradient changed after a held call used it: the held calls
  // run first, with it as it was.
  const follow = (proto, skip) => {
    for (const name of Object.getOwnPropertyNames(proto)) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, name);
      if (name === "constructor" || typeof descriptor.value !== "function" || skip.has(name)) continue;
      const native = descriptor.value;
      Object.defineProperty(proto, name, {
        ...descriptor,
        value: function (...args) {
          if (pageHidden) {
            // Not followed: from here it is unique.
            const e = described.get(this);
            if (e) {
              if (open.length && e.used === taskSerial) flushAll();
              e.h1 = nextId++;
            }
            return native.apply(this, args);
          }
          const e = entryOf(this);
          if (open.length && e.used === taskSerial) flushAll();
          mixText(e, name);
          for (const a of args) {
            if (!mixValue(e, a)) {
              const fresh = unique();
              e.h1 = fresh.h1;
              e.h2 = fresh.h2;
              break;
            }
          }
          return native.apply(this, args);
        },
      });
    }
  };
  follow(NativePath.prototype, new Set());
  // A path made empty starts from the same description; one made from
  // another or from SVG text from its own.
  window.Path2D = class Path2D extends NativePath {
    constructor(...args) {
      super(...args);
      if (pageHidden) return;  // unique once used
      const e = unique();
      if (args.length === 0) e.h1 = 0x1f2e;
      described.set(this, e);
    }
  };
  if (window.CanvasGradient) follow(CanvasGradient.prototype, new Set());

  if (window.CanvasPattern && CanvasPattern.prototype.setTransform) {
    const native = CanvasPattern.prototype.setTransform;
    CanvasPattern.prototype.setTransform = function (...args) {
      let e = patterns.get(this);
      if (!e) patterns.set(this, (e = { matrix: null, used: 0 }));
      if (open.length && e.used === taskSerial) flushAll();
      const m = args.length && args[0] ? NativeMatrix.fromMatrix(args[0]) : new NativeMatrix();
      e.matrix = matrixValues(m);
      return native.apply(this, args);
    };
  }

  // Ruffle's colour effects are an SVG filter in the page that a held call
  // may refer to (the context's filter property).
  if (window.SVGElement) {
    const native = Element.prototype.setAttribute;
    // Ruffle sets its colour filter's values before every use of the filter;
    // while hidden each use is dropped, and the last values are set once the
    // page is seen again.
    const ColorMatrix = window.SVGFEColorMatrixElement;
    const keptBack = new Map();  // element -> values
    showHidden = () => {
      for (const [element, values] of keptBack) native.call(element, "values", values);
      keptBack.clear();
    };
    SVGElement.prototype.setAttribute = function (name, value) {
      if (pageHidden && name === "values" && ColorMatrix && this instanceof ColorMatrix) {
        keptBack.set(this, String(value));
        return undefined;
      }
      if (open.length) {
        if (open.length === 1 && !open[0].live && !pageHidden) {
          const frame = open[0];
          pushKey(frame, "#attribute");
          pushKey(frame, this);
          pushKey(frame, String(name));
          pushKey(frame, String(value));
          frame.held.push(native, this, [name, value]);
          return undefined;
        }
        flushAll();
      }
      return native.call(this, name, value);
    };
  }

  // A canvas given a size is cleared.
  for (const name of ["width", "height"]) {
    const descriptor = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, name);
    if (!descriptor || !descriptor.set) continue;
    const { set } = descriptor;
    Object.defineProperty(HTMLCanvasElement.prototype, name, {
      ...descriptor,
      set(value) {
        if (open.length) flushAll();
        this[kDrawn] = (this[kDrawn] || 0) + 1;
        set.call(this, value);
      },
    });
  }
}
