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

  // The movie's sound. WebKit renders a running audio context all the time,
  // silence included, at a cost of about a sixth of a core; while the page
  // is hidden (its window minimised or in the tray) the movie's contexts
  // are suspended and resumed once it is seen again. The movie itself runs
  // on. Ruffle takes the constructor when its core loads, after this page.
  const audioContexts = [];
  const suspendedAudio = new Set();
  const NativeAudioContext = window.AudioContext || window.webkitAudioContext;
  if (NativeAudioContext) {
    window.AudioContext = class extends NativeAudioContext {
      constructor(...args) {
        super(...args);
        audioContexts.push(new WeakRef(this));
        if (document.hidden) {
          suspendedAudio.add(this);
          this.suspend().catch(() => {});
        }
      }
    };
  }
  document.addEventListener("visibilitychange", () => {
    for (const ref of audioContexts) {
      const context = ref.deref();
      if (!context || context.state === "closed") continue;
      if (document.hidden) {
        if (context.state !== "running") continue;
        suspendedAudio.add(context);
        context.suspend().catch(() => {});
      } else if (suspendedAudio.delete(context)) {
        context.resume().catch(() => {});
      }
    }
  });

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

  // A player made ahead of its movie has Ruffle loaded at once: an empty
  // movie in a hidden player, removed once read. Ruffle keeps the compiled
  // WebAssembly for every later player of the page.
  let warm = null;
  const kEmptyMovie = [0x46, 0x57, 0x53, 0x0a, 0x0f, 0, 0, 0, 0x00, 0x00, 0x1e, 0x01, 0x00, 0x00, 0x00];
  const endWarmUp = () => {
    if (warm) warm.remove();
    warm = null;
  };
  const warmUp = () => {
    if (current || warm) return;
    warm = window.RufflePlayer.newest().createPlayer();
    warm.style.visibility = "hidden";
    document.getElementById("stage").appendChild(warm);
    warm.addEventListener("loadedmetadata", endWarmUp);
    warm
      .ruffle()
      .load({
        data: new Uint8Array(kEmptyMovie),
        autoplay: "off",
        splashScreen: false,
        unmuteOverlay: "hidden",
        preferredRenderer: "canvas",
      })
      .catch(endWarmUp);
  };

  const load = (options) => {
    endWarmUp();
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
    element
      .ruffle()
      .load(config)
      .catch((e) => fail(movie, e));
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
  });

  document.addEventListener("DOMContentLoaded", () => post({ kind: "page", href: location.href }));
})();
