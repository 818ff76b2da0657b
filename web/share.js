'use strict';
// Replay links: a short recording travels whole in a link's fragment (#replay=...), which opens
// the page's player on it; the share button makes one of the recording the page offers, puts it
// on the clipboard, and downloads a recording too long for a link as a file. The module packs
// and checks them, in a run of its own that never starts the game.
const klotReplayLinks = (() => {
  const FOLDER = '/replay-link';
  const PREFIX = '#replay=';
  const LINK_NAME = 'replay-link.rec';

  // page: { versioned(path), showMessage(text), message(), watch(script), shareable(),
  //         download(blob, name), focusScreen() }
  return (page) => {
    const button = document.getElementById('share');
    const field = document.getElementById('share-link');
    let converter = null; // the module that packs and checks links, made when first needed
    let fieldFor = null; // the recording whose link the field shows

    function converterModule() {
      if (!converter) {
        converter = createKlot({
          noInitialRun: true,
          locateFile: page.versioned,
          print: (text) => console.log(text),
          printErr: (text) => console.warn(text),
          preRun: [(module) => {
            module._umask(0o022); // before the files' code reads it: emscripten's starts at 0777
            module.FS.mkdir(FOLDER);
          }],
        });
        converter.catch(() => { converter = null; }); // a later try makes another
      }
      return converter;
    }

    // Hands text to the module as file from, runs convert, and gives back the file it wrote
    // to: { text } or { error }, the module's one line.
    async function convert(from, text, convertName, to) {
      const module = await converterModule();
      module.FS.writeFile(`${FOLDER}/${from}`, text);
      const made = module[convertName]() === 1;
      const out = module.FS.readFile(`${FOLDER}/${made ? to : 'message.txt'}`, { encoding: 'utf8' });
      return made ? { text: out } : { error: out.trim() };
    }

    const addMessage = (text) => page.showMessage([page.message(), text].filter(Boolean).join('\n'));

    // Opens the player on the match the address's fragment holds; with no replay fragment, or
    // a bad one (whose line it then shows), calls otherwise when given.
    async function open(otherwise = null) {
      const hash = location.hash;
      if (!hash.startsWith(PREFIX)) {
        otherwise?.();
        return;
      }
      let result;
      try {
        result = await convert('fragment', hash, '_klot_replay_from_fragment', 'recording.txt');
      } catch (error) {
        result = { error: `klot: the replay link cannot be played here: ${error.message ?? error}` };
      }
      if (result.error === undefined) {
        page.watch({ path: LINK_NAME, text: result.text });
        return;
      }
      otherwise?.();
      addMessage(result.error);
    }

    function showField(link, recording) {
      field.value = link;
      field.hidden = false;
      fieldFor = recording;
      field.focus();
      field.select();
    }

    const stamp = (date) => {
      const two = (n) => String(n).padStart(2, '0');
      return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}-` +
        `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
    };

    async function share() {
      const recording = page.shareable();
      if (recording === null) {
        return;
      }
      let result;
      try {
        result = await convert('recording.txt', recording, '_klot_fragment_from_recording', 'fragment');
      } catch (error) {
        result = { error: `klot: no link can be made here: ${error.message ?? error}` };
      }
      if (result.error !== undefined) {
        const name = `klot-${stamp(new Date())}.rec`;
        page.download(new Blob([recording], { type: 'text/plain' }), name);
        page.showMessage(`${result.error}, downloaded as ${name}`);
        page.focusScreen();
        return;
      }
      const link = `${location.origin}${location.pathname}#${result.text}`;
      try {
        await navigator.clipboard.writeText(link);
      } catch {
        showField(link, recording);
        page.showMessage(`The browser keeps the clipboard from the page: copy the link to this match from the field (${link.length} characters).`);
        return;
      }
      field.hidden = true;
      page.showMessage(`The link to this match is on the clipboard (${link.length} characters).`);
      page.focusScreen();
    }

    button.addEventListener('click', share);
    window.addEventListener('hashchange', () => open());

    return Object.freeze({
      open,
      // The button offers what the page has to share; the field goes with its recording.
      refresh() {
        const recording = page.shareable();
        button.disabled = recording === null;
        if (recording !== fieldFor) {
          field.hidden = true;
          fieldFor = null;
        }
      },
    });
  };
})();
