'use strict';
// The page around the game: it starts runs of the module (klot.js), shows its screen, sounds
// its bell, and offers what a player expects of a page: full screen, screenshots, the
// session's recording, recordings from disk in the program's player, and a fresh run when one
// has ended. A run whose address chooses no way to play opens on the start screen, and comes
// back to it after the match with "play again" first; the matches kept in the browser are
// listed there, and play in the program's player as in the window.
(() => {
  const WIDTH = 640;
  const HEIGHT = 480;
  // The page's own files live in a folder whose name holds a '#', which no script's path does
  // (scriptPath cuts a name there): a script chosen or fetched, whatever its name, is never one.
  const OWN_FOLDER = '/#page';
  const RECORDING_PATH = `${OWN_FOLDER}/klot-recording.txt`;
  // The run's data folder, where the kept matches the start screen lists are put for it.
  const DATA_HOME = `${OWN_FOLDER}/data`;
  const KEPT_FOLDER = `${DATA_HOME}/klot/recordings`;
  const STATE_PATH = `${OWN_FOLDER}/klot-state.json`;
  // The address's options, as the command line's: name -> arguments for a value.
  const isOff = (value) => value === '0' || value === 'false';
  const ADDRESS_OPTIONS = {
    clock: (value) => ['--clock', value],
    speed: (value) => ['--speed', value],
    mute: (value) => (isOff(value) ? [] : ['--mute']),
    'two-players': (value) => (isOff(value) ? [] : ['--two-players']),
    computer: (value) => ['--computer', value],
    level: (value) => ['--level', value],
    'max-frames': (value) => ['--max-frames', value],
    script: () => [], // fetched, then played as --script plays a file
    server: () => [], // the match server "online" plays through: see matchServer
  };

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const message = document.getElementById('message');
  const buttons = {
    again: document.getElementById('again'),
    mute: document.getElementById('mute'),
    fullscreen: document.getElementById('fullscreen'),
    screenshot: document.getElementById('screenshot'),
    recording: document.getElementById('recording'),
    openRecording: document.getElementById('open-recording'),
  };
  const recordingFile = document.getElementById('recording-file');
  // The build's version, which index.html gives each file it names: the module's wasm gets it too.
  const VERSION = new URL(document.currentScript.src).searchParams.get('v');
  const versioned = (path) => (VERSION ? `${path}?v=${VERSION}` : path);
  // The service worker keeps this build for offline play; it waits for the load, not to slow it.
  if (VERSION && 'serviceWorker' in navigator) {
    window.addEventListener('load', () => navigator.serviceWorker.register('sw.js').catch(() => {}));
  }

  const address = new URLSearchParams(location.search);
  let muted = address.has('mute') && ADDRESS_OPTIONS.mute(address.get('mute')).length > 0;
  let audio = null;
  let run = null; // the run on the page: its module and what it has left behind
  let runsStarted = 0;
  let pictures = 0; // pictures put on the canvas, all runs together
  let lastPictureAt = null; // when the latest came, in ms from the start of navigation
  let nextScript = null; // {path, text} the next run plays, if any

  // ---- what tests and tools may read: nothing here changes the game
  window.klot = Object.freeze({
    get frames() { return run ? run.frames() : 0; },
    get ended() { return run ? run.ended : false; },
    get exitStatus() { return run ? run.exitStatus : null; },
    get state() { return run ? run.state() : null; },
    get recording() { return run ? run.recording : null; }, // once the run has ended
    get runs() { return runsStarted; },
    get pictures() { return pictures; },
    get lastPictureAt() { return lastPictureAt; },
    get message() { return message.hidden ? '' : message.textContent; },
    // The start screen as it shows (its page, lines and cursor), or null when none shows.
    get startScreen() { return run && run.startScreen ? JSON.parse(run.startScreen) : null; },
    // The player as it stands (frame, last frame, playing, speed, marks), or null when none shows.
    get player() { return run && !run.ended && run.player ? JSON.parse(run.player) : null; },
    get keptSaves() { return keptSaves; }, // matches whose keeping has finished, this visit
  });

  // ---- kept matches: each match played here, in the browser's own storage (IndexedDB),
  // the newest KEPT_MATCHES of them; a browser that keeps nothing plays on all the same
  const KEPT_MATCHES = 200;
  const KEPT_STORE = 'matches';
  let keptSaves = 0;
  let keeping = Promise.resolve(); // the latest match's keeping, which a list waits for
  function openKept() {
    return new Promise((resolve, reject) => {
      const opening = indexedDB.open('klot', 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore(KEPT_STORE, { autoIncrement: true });
      opening.onsuccess = () => resolve(opening.result);
      opening.onerror = () => reject(opening.error);
    });
  }
  const finished = (request) => new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  async function keepMatch(match) {
    const db = await openKept();
    try {
      const store = db.transaction(KEPT_STORE, 'readwrite').objectStore(KEPT_STORE);
      await finished(store.add(match));
      const keys = await finished(store.getAllKeys());
      for (const key of keys.slice(0, Math.max(0, keys.length - KEPT_MATCHES))) {
        await finished(store.delete(key));
      }
    } finally {
      db.close();
    }
  }
  // Newest first, each with its key.
  async function keptMatches() {
    const db = await openKept();
    try {
      const store = db.transaction(KEPT_STORE).objectStore(KEPT_STORE);
      const [keys, matches] = await Promise.all([finished(store.getAllKeys()), finished(store.getAll())]);
      return matches.map((match, i) => ({ ...match, key: keys[i] })).reverse();
    } finally {
      db.close();
    }
  }
  // The way of play in the window's words for it.
  function modeOf(play, args) {
    const against = (side, level) => `against the computer on the ${side}, level ${level}`;
    if (play) {
      return play[0] === 1 ? 'two players here' : against(play[1] === 1 ? 'left' : 'right', play[2]);
    }
    const option = (name, otherwise) => {
      const at = args.indexOf(name);
      return at >= 0 ? args[at + 1] : otherwise;
    };
    const side = option('--computer', null);
    if (side === null) {
      return 'two players here';
    }
    const level = option('--level', '3');
    return side === 'both' ? `the computer against itself, level ${level}` : against(side, level);
  }
  function scoreOf(stateText) {
    try {
      const state = JSON.parse(stateText);
      return `${state.left_score}:${state.right_score}`;
    } catch (error) {
      return '';
    }
  }
  // A run's match is kept once it has ended: one that played from a script is a replay.
  function keepRun(ended) {
    if (ended.script || !ended.ownRecording || ended.finalFrames === 0) {
      return;
    }
    const match = { date: new Date().toISOString(), mode: modeOf(ended.play, ended.args),
      score: scoreOf(ended.finalState), recording: ended.ownRecording };
    keeping = keepMatch(match).catch((error) => console.warn(`klot: the match was not kept: ${error}`))
      .finally(() => { keptSaves += 1; });
  }
  // The kept matches, once the latest has been kept; none from a browser that keeps none.
  async function listedMatches() {
    await keeping;
    try {
      return await keptMatches();
    } catch (error) {
      console.warn(`klot: this browser keeps no matches here: ${error.message}`);
      return [];
    }
  }
  // The kept matches as the window keeps them, for the run's start screen to list: named by the
  // time each began (local time), with a header saying when and how it was played.
  const two = (number) => String(number).padStart(2, '0');
  const printable = (text) => String(text).replace(/[^ -~]/g, '');
  function writeKept(module, matches) {
    makeFolders(module, KEPT_FOLDER);
    const taken = new Map(); // stamp -> numbers given, oldest first as the window numbers them
    for (const match of [...matches].reverse()) {
      const date = new Date(match.date);
      if (Number.isNaN(date.getTime()) || typeof match.recording !== 'string') {
        continue;
      }
      const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
      const time = [date.getHours(), date.getMinutes(), date.getSeconds()].map(two);
      const stamp = `${day}-${time.join('')}`;
      const number = (taken.get(stamp) || 0) + 1;
      taken.set(stamp, number);
      const notes = `# played ${day} ${time.join(':')}\n# way of play: ${printable(match.mode)}\n`;
      const firstLine = match.recording.indexOf('\n') + 1;
      const headed = match.recording.startsWith('klot-recording') && firstLine > 0
        ? match.recording.slice(0, firstLine) + notes + match.recording.slice(firstLine)
        : notes + match.recording;
      module.FS.writeFile(`${KEPT_FOLDER}/klot-${stamp}${number > 1 ? `-${number}` : ''}.rec`, headed);
    }
  }
  function showMessage(text) {
    message.textContent = text;
    message.hidden = text === '';
    fit();
  }

  // ---- the picture: a whole multiple of 640 x 480 that fits, centred on black; on a screen
  // too small for one, the largest size that fits in whole device pixels, still nearest-neighbour
  function pictureWidth(room, ratio) {
    const whole = Math.floor(room);
    if (whole >= 1) {
      return WIDTH * whole;
    }
    // A multiple of four device pixels keeps the height, three quarters of it, whole too.
    const devicePixels = Math.max(4, Math.floor((WIDTH * room * ratio) / 4) * 4);
    return devicePixels / ratio;
  }
  function fit() {
    const stage = canvas.parentElement;
    const room = Math.min(stage.clientWidth / WIDTH, stage.clientHeight / HEIGHT);
    const width = pictureWidth(room, window.devicePixelRatio || 1);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${(width * HEIGHT) / WIDTH}px`;
  }
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  document.addEventListener('fullscreenchange', fit);

  function focusScreen() { canvas.focus({ preventScroll: true }); }

  // ---- the bell: the desktop's tone, a square wave of the odd harmonics below the bandwidth,
  // scaled to its crest (as the periodic wave's normalisation does), at the level given
  function unlockAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) {
      audio = new Context();
    }
    if (audio && audio.state === 'suspended') {
      audio.resume();
    }
  }
  function bell(frequency, seconds, level, bandwidth) {
    if (muted || !audio || audio.state !== 'running') {
      return;
    }
    const FADE = 0.005; // no click at either end
    const start = audio.currentTime;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    const harmonics = Math.max(1, Math.floor(Math.min(bandwidth, audio.sampleRate / 2) / frequency));
    const real = new Float32Array(harmonics + 1);
    const imag = new Float32Array(harmonics + 1);
    for (let n = 1; n <= harmonics; n += 2) {
      imag[n] = 1 / n;
    }
    tone.setPeriodicWave(audio.createPeriodicWave(real, imag));
    tone.frequency.value = frequency;
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(level, start + FADE);
    gain.gain.setValueAtTime(level, start + seconds - FADE);
    gain.gain.linearRampToValueAtTime(0, start + seconds);
    tone.connect(gain).connect(audio.destination);
    tone.start(start);
    tone.stop(start + seconds);
  }

  // ---- pads: the standard mapping's d-pad, left stick, south button, Back and Start, for the
  // module, which reads them with the desktop's rules (six numbers a pad, as PadReading holds)
  const PAD = { south: 0, back: 8, start: 9, up: 12, down: 13 };
  function readPads(out) {
    const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
    let count = 0;
    for (const pad of pads) {
      if (!pad || !pad.connected || (count + 1) * 6 > out.length) {
        continue;
      }
      const pressed = (button) => (pad.buttons[button] && pad.buttons[button].pressed ? 1 : 0);
      const stick = Math.round(Math.max(-1, Math.min(1, pad.axes[1] || 0)) * 32767);
      out.set([pad.index, pressed(PAD.up), pressed(PAD.down), stick, pressed(PAD.south),
        pressed(PAD.start) || pressed(PAD.back)], count * 6);
      count += 1;
    }
    return count;
  }

  // ---- touch: each half of the stage is one paddle's, its upper part up, its lower part down;
  // a zone is held while any finger is on it, so that two players can share one screen
  const stage = document.getElementById('stage');
  const touchMarks = document.getElementById('touch-marks');
  const fingers = new Map(); // touch identifier -> zone
  const zoneOf = (touch) => {
    const box = stage.getBoundingClientRect();
    return { side: touch.clientX < box.left + box.width / 2 ? 0 : 1,
      up: touch.clientY < box.top + box.height / 2 ? 1 : 0 };
  };
  const sameZone = (a, b) => a.side === b.side && a.up === b.up;
  const touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  let zonesTouched = false; // the marks go at the first touch in a match
  const onStartScreen = () => Boolean(run && !run.ended && run.startScreen);
  const playerShows = () => Boolean(run && !run.ended && run.player);
  function showMarks() {
    touchMarks.hidden = !touchScreen || zonesTouched || onStartScreen() || playerShows();
  }
  function holdZone(zone, held) {
    const others = [...fingers.values()].some((other) => sameZone(other, zone));
    if (!others && run && !run.ended && run.module) {
      run.module._klot_page_touch(zone.side, zone.up, held ? 1 : 0);
    }
  }
  function touchStarts(event) {
    event.preventDefault();
    unlockAudio();
    if (onStartScreen() || playerShows()) {
      return; // a tap there is the pointer's, on the canvas
    }
    zonesTouched = true;
    showMarks();
    for (const touch of event.changedTouches) {
      const zone = zoneOf(touch);
      holdZone(zone, true);
      fingers.set(touch.identifier, zone);
    }
  }
  function touchEnds(event) {
    event.preventDefault();
    for (const touch of event.changedTouches) {
      const zone = fingers.get(touch.identifier);
      if (zone) {
        fingers.delete(touch.identifier);
        holdZone(zone, false);
      }
    }
  }
  stage.addEventListener('touchstart', touchStarts, { passive: false });
  stage.addEventListener('touchend', touchEnds, { passive: false });
  stage.addEventListener('touchcancel', touchEnds, { passive: false });
  showMarks();

  // ---- the start screen and the player take the mouse and taps where they are on the
  // canvas's 640 x 480; a drag on the player's timeline goes on outside the canvas
  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    return [Math.floor(((event.clientX - box.left) * WIDTH) / box.width),
      Math.floor(((event.clientY - box.top) * HEIGHT) / box.height)];
  }
  function pointAt(event, click) {
    const [x, y] = canvasPoint(event);
    if (playerShows()) {
      run.module._klot_page_player_pointer(x, y, click ? 1 : 0);
    } else if (onStartScreen() && x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT) {
      run.module._klot_page_pointer(x, y, click ? 1 : 0);
    }
  }
  canvas.addEventListener('pointerdown', (event) => {
    if (playerShows()) {
      canvas.setPointerCapture(event.pointerId);
    }
    pointAt(event, true);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse' || playerShows()) {
      pointAt(event, false);
    }
  });
  for (const ending of ['pointerup', 'pointercancel']) {
    canvas.addEventListener(ending, () => {
      if (playerShows()) {
        run.module._klot_page_player_pointer_up();
      }
    });
  }

  // ---- a run of the module
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function readText(module, path) {
    try {
      return module.FS.readFile(path, { encoding: 'utf8' });
    } catch (error) {
      return null;
    }
  }

  function addressArguments() {
    const args = [];
    const unknown = [];
    for (const [name, value] of address) {
      if (Object.hasOwn(ADDRESS_OPTIONS, name)) {
        args.push(...ADDRESS_OPTIONS[name](value));
      } else {
        unknown.push(name);
      }
    }
    return { args, unknown };
  }

  // The program's messages for a terminal, in the page's words: its options are the address's,
  // and the help it points to is the list of those.
  const OPTION_OF_ADDRESS = Object.fromEntries(
    Object.keys(ADDRESS_OPTIONS).map((name) => [`--${name}`, name]));
  function pageWords(line) {
    if (/^Try 'klot --help'/.test(line)) {
      return `The address takes ${Object.keys(ADDRESS_OPTIONS).map((name) => `?${name}=`).join(', ')}` +
        ' (joined with &); a page without them opens on the start screen.';
    }
    const invalid = /^klot: invalid value '(.*)' for option '(--[a-z-]+)' \((.*)\)$/.exec(line);
    if (invalid && Object.hasOwn(OPTION_OF_ADDRESS, invalid[2])) {
      const name = OPTION_OF_ADDRESS[invalid[2]];
      return `The address's ${name}=${invalid[1]} is not a value it takes: ${name} wants ${invalid[3]}.` +
        ` Change it in the address, or leave it out.`;
    }
    return line.replace(/'(--[a-z-]+)'/g, (whole, option) =>
      (Object.hasOwn(OPTION_OF_ADDRESS, option) ? `'${OPTION_OF_ADDRESS[option]}' in the address` : whole));
  }

  // Where a fetched or chosen script lives in the module's files: the name it was given,
  // so that its errors read FILE:LINE as they would on the command line.
  function scriptPath(name) {
    const parts = name.split(/[?#]/)[0].split('/').filter((part) => part !== '' && part !== '.' && part !== '..');
    return parts.length > 0 ? parts.join('/') : 'script';
  }

  function makeFolders(module, path) {
    let folder = '';
    for (const part of path.split('/').filter(Boolean)) {
      folder += `/${part}`;
      try { module.FS.mkdir(folder); } catch (error) { /* there already */ }
    }
  }
  function writeScript(module, script) {
    makeFolders(module, script.path.split('/').slice(0, -1).join('/'));
    module.FS.writeFile(`/${script.path}`, script.text);
  }

  // ---- online: the page plays through a match server's WebSocket, by the module that has the
  // server's link (klot-online.js), loaded only when "online" is chosen
  const WS_PORT = 27317;
  // "host:port" of the address's server=HOST[:PORT], else of the page's own host at the
  // server's WebSocket port; empty when there is none (a page opened from a file).
  function matchServer() {
    const named = address.get('server');
    const given = named !== null ? /^([A-Za-z0-9.-]+)(?::(\d{1,5}))?$/.exec(named) : null;
    if (named !== null && (!given || Number(given[2] ?? WS_PORT) < 1 || Number(given[2] ?? WS_PORT) > 65535)) {
      return '';
    }
    if (given) {
      return `${given[1]}:${given[2] ?? WS_PORT}`;
    }
    const own = /^https?:$/.test(location.protocol) ? location.hostname : '';
    return /^[A-Za-z0-9.-]+$/.test(own) ? `${own}:${WS_PORT}` : '';
  }
  // The program reads the server from its settings, as it reads the desktop's.
  const CONFIG_HOME = `${OWN_FOLDER}/config`;
  function writeServerSettings(module) {
    const server = matchServer();
    if (server !== '') {
      makeFolders(module, `${CONFIG_HOME}/klot`);
      module.ENV.XDG_CONFIG_HOME = CONFIG_HOME;
      module.FS.writeFile(`${CONFIG_HOME}/klot/settings.ini`, `[network]\nserver = ${server}\n`);
    }
  }
  let onlineModule = null;
  function loadOnline() {
    onlineModule ??= new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = versioned('klot-online.js');
      script.onload = () => resolve(window.createKlotOnline);
      script.onerror = () => { onlineModule = null; reject(new Error('cannot load klot-online.js')); };
      document.head.append(script);
    });
    return onlineModule;
  }


  // The arguments of a run: a recording opened to watch plays in the player on its own, a
  // script as the address asks, and a run that plays records its match.
  function argumentsOf(script, args) {
    if (script && script.watch) {
      return ['--watch', script.path];
    }
    return [...args, '--record', RECORDING_PATH, ...(script ? ['--script', script.path] : [])];
  }

  // after: the run whose match has just ended, when this one goes back to the start screen;
  // its way to play comes first there, and its recording stays to download. A script with
  // watch set is a recording to watch in the player, after which the start screen comes back.
  // online: the run plays online, in the module that does.
  function startRun(script, after = null, online = false) {
    const { args, unknown } = addressArguments();
    const runArguments = argumentsOf(script, args);
    const errors = [];
    const thisRun = {
      module: null,
      ended: false,
      exitStatus: null,
      finalFrames: 0,
      finalState: null,
      recording: after ? after.recording : null,
      displayed: false, // whether the game started: a refused run never opens its display
      startScreen: '', // the start screen as JSON while it shows
      play: null, // the way to play taken on the start screen
      args: runArguments,
      ownRecording: null, // what this run recorded, when it displayed
      player: '', // the player as JSON while it shows
      watched: null, // the recording the player shows, while it shows
      goesOnline: false, // "online" was chosen: a run of the module that plays it follows
      replaced: false, // the page ends it to start another
      script,
      frames() {
        return this.ended || !this.module ? this.finalFrames : this.module._klot_page_frames();
      },
      state() {
        if (this.ended || !this.module) {
          return this.finalState;
        }
        this.module._klot_page_save_state();
        return readText(this.module, STATE_PATH);
      },
    };
    run = thisRun;
    runsStarted += 1;
    fingers.clear(); // a new run holds nothing
    buttons.again.hidden = true;
    buttons.recording.disabled = thisRun.recording === null;
    links.refresh();
    showMessage(unknown.length > 0
      ? `Unknown options in the address, not used: ${unknown.join(', ')} (known: ${Object.keys(ADDRESS_OPTIONS).join(', ')})`
      : '');
    const hooks = {
      show(rgba, firstRow, rows) {
        if (run === thisRun) {
          context.putImageData(new ImageData(new Uint8ClampedArray(rgba), WIDTH, rows), 0, firstRow);
          pictures += 1;
          lastPictureAt = performance.now();
        }
      },
      hidden: () => document.hidden,
      readPads,
      bell,
      readLastPlay(out) { // the way to play of the match just ended, for "play again"
        if (!after || !after.play) {
          return 0;
        }
        out.set(after.play);
        return 1;
      },
      chose(play) { thisRun.play = play; },
      openFile() { recordingFile.click(); }, // within the key's or the click's moment, as browsers ask
      matchServer,
      playsOnline: online,
      goOnline() { thisRun.goesOnline = true; },
      startScreen(json) {
        thisRun.startScreen = json;
        showMarks();
      },
      player(json) {
        thisRun.player = json;
        showMarks();
      },
      watching(path) {
        thisRun.watched = path === '' ? null : readText(thisRun.module, path);
        links.refresh();
      },
      displayClosed() {
        thisRun.displayed = true;
        thisRun.finalFrames = thisRun.module._klot_page_frames();
        thisRun.finalState = readText(thisRun.module, STATE_PATH);
        thisRun.ownRecording = readText(thisRun.module, RECORDING_PATH);
        thisRun.recording = thisRun.ownRecording ?? thisRun.recording;
      },
    };
    const ended = (status, extra) => {
      if (thisRun.ended) {
        return;
      }
      thisRun.ended = true;
      thisRun.exitStatus = status;
      thisRun.startScreen = '';
      thisRun.player = '';
      keepRun(thisRun);
      if (run === thisRun && thisRun.goesOnline && status === 0 && !thisRun.replaced) {
        startRun(null, null, true);
        return;
      }
      if (run === thisRun && thisRun.play && status === 0 && !thisRun.replaced) {
        startRun(null, thisRun); // back to the start screen, the match just played first
        return;
      }
      const report = errors.map(pageWords).filter(Boolean).join('\n') + (extra ? `\n${extra}` : '');
      if (run === thisRun && script && script.watch && !thisRun.replaced) {
        startRun(null); // back to the start screen, with what stopped the player if anything
        showMessage(report.trim());
        return;
      }
      if (run === thisRun) {
        buttons.recording.disabled = thisRun.recording === null;
        links.refresh();
        // A refused run would only be refused again.
        buttons.again.hidden = !thisRun.displayed;
        if (report.trim() !== '') {
          showMessage([message.hidden ? '' : message.textContent, report.trim()].filter(Boolean).join('\n'));
        }
        if (thisRun.displayed) {
          buttons.again.focus();
        }
      }
    };
    // Only the start screen lists the kept matches: other runs do not wait for them.
    const listed = script ? Promise.resolve([]) : listedMatches();
    listed.then((matches) => {
      if (run !== thisRun) { // replaced before it began
        ended(null);
        return;
      }
      const options = {
        arguments: runArguments,
        klotPage: hooks,
        locateFile: versioned,
        print: (text) => console.log(text),
        printErr: (text) => { errors.push(text); console.warn(text); },
        preRun: [(module) => {
          thisRun.module = module;
          module._umask(0o022); // emscripten's C library starts at 0777: no file could be read
          module.FS.mkdir(OWN_FOLDER);
          module.ENV.XDG_DATA_HOME = DATA_HOME;
          writeKept(module, matches);
          writeServerSettings(module);
          if (script) {
            writeScript(module, script);
          }
        }],
        onExit: (status) => ended(status),
        onAbort: (what) => ended(null, `klot: the program stopped: ${what}`),
      };
      (online ? loadOnline().then((create) => create(options)) : createKlot(options))
        .catch((error) => ended(null, `klot: ${error}`));
    });
    return thisRun;
  }

  // Ends the run on the page as closing the window does, then calls next.
  function endRunThen(next) {
    if (!run || run.ended || !run.module) {
      if (run) {
        run.replaced = true; // one not begun yet does not begin
      }
      next();
      return;
    }
    const ending = run;
    ending.replaced = true;
    ending.module._klot_page_quit();
    const wait = () => (ending.ended ? next() : setTimeout(wait, 20));
    wait();
  }

  async function fetchScript(name) {
    const url = new URL(name, location.href);
    if (url.origin !== location.origin) {
      throw new Error(`klot: cannot read script '${name}': not on this site`);
    }
    let response;
    try {
      response = await fetch(url);
    } catch (error) {
      throw new Error(`klot: cannot read script '${name}': ${error.message}`);
    }
    if (!response.ok) {
      throw new Error(`klot: cannot read script '${name}': ${response.status} ${response.statusText}`.trim());
    }
    return { path: scriptPath(name), text: await response.text() };
  }

  // ---- the buttons and the keyboard's focus
  buttons.again.addEventListener('click', () => { startRun(nextScript); focusScreen(); });
  buttons.mute.addEventListener('click', () => {
    muted = !muted;
    buttons.mute.setAttribute('aria-pressed', String(muted));
    focusScreen();
  });
  buttons.fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      document.documentElement.requestFullscreen().catch(() => {});
    }
    focusScreen();
  });
  buttons.screenshot.addEventListener('click', () => {
    canvas.toBlob((blob) => download(blob, 'klot-screenshot.png'), 'image/png');
    focusScreen();
  });
  buttons.recording.addEventListener('click', () => {
    if (run && run.recording !== null) {
      download(new Blob([run.recording], { type: 'text/plain' }), 'klot-recording.txt');
    }
    focusScreen();
  });
  buttons.openRecording.addEventListener('click', () => recordingFile.click());
  recordingFile.addEventListener('change', async () => {
    const file = recordingFile.files[0];
    recordingFile.value = '';
    if (!file) {
      return;
    }
    playFile(file);
  });
  // A recording opened, dropped or linked plays in the player.
  function watchRecording(recording) {
    endRunThen(() => { startRun({ ...recording, watch: true }); focusScreen(); });
  }
  async function playFile(file) {
    watchRecording({ path: scriptPath(file.name), text: await file.text() });
  }
  stage.addEventListener('dragover', (event) => event.preventDefault());
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) {
      playFile(file);
    }
  });
  canvas.addEventListener('click', focusScreen);
  for (const gesture of ['keydown', 'pointerdown']) {
    document.addEventListener(gesture, unlockAudio, { capture: true });
  }
  buttons.mute.setAttribute('aria-pressed', String(muted));

  // What the share button offers: the recording in the player, else the one the run plays,
  // else the match just played.
  const links = klotReplayLinks({
    versioned, showMessage, download, focusScreen, watch: watchRecording,
    message: () => window.klot.message,
    shareable: () => (run?.watched ?? (run?.script ? run.script.text : run?.recording ?? null)),
  });

  // The way to play the address chooses, when it holds no replay link to play.
  function startFromAddress() {
    if (address.has('script')) {
      fetchScript(address.get('script')).then((script) => {
        nextScript = script;
        startRun(script);
      }, (error) => {
        // As on the command line: the script's message, exit status 2, and no game.
        run = { ended: true, exitStatus: 2, frames: () => 0, state: () => null, recording: null };
        showMessage(error.message);
      });
    } else {
      startRun(null);
    }
  }

  fit();
  focusScreen();
  context.fillRect(0, 0, WIDTH, HEIGHT);
  links.open(startFromAddress);
})();
