// The page's end of the native bridge. Runs before the page's own scripts, in
// the app's document only, after Qt's qwebchannel.js in the same function scope,
// and defines window.__NILK__ with invoke() and the callback registry that
// events use. Calls made before the web channel is up wait for it.
{
  const pending = new Map();
  const callbacks = new Map();
  let nextId = 1;

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  };

  const channel = new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (ch) => {
      const bridge = ch.objects.bridge;
      bridge.answered.connect((id, answer) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (!answer.ok) call.reject(answer.error);
        else if ('bytes' in answer) call.resolve(fromBase64(answer.bytes));
        else if ('json' in answer) call.resolve(JSON.parse(answer.json));
        else call.resolve(answer.value === undefined ? null : answer.value);
      });
      bridge.eventSent.connect((handlers, event, message) => {
        const payload = message.payload === undefined ? null : message.payload;
        for (const id of handlers) {
          const callback = callbacks.get(id);
          if (callback) callback({ event, id, payload });
        }
      });
      resolve(bridge);
    });
  });

  const invoke = (command, payload, headers) => new Promise((resolve, reject) => {
    const id = nextId++;
    let args = {};
    let body = null;
    if (payload instanceof ArrayBuffer) body = toBase64(new Uint8Array(payload));
    else if (ArrayBuffer.isView(payload)) {
      body = toBase64(new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength));
    } else if (payload != null) args = payload;
    pending.set(id, { resolve, reject });
    channel.then((bridge) => bridge.invoke(id, String(command), args, body, headers || {}));
  });

  const registerCallback = (callback) => {
    const id = nextId++;
    callbacks.set(id, callback);
    return id;
  };
  const unregisterCallback = (id) => { callbacks.delete(id); };

  Object.defineProperty(window, '__NILK__', {
    value: Object.freeze({ invoke, registerCallback, unregisterCallback }),
    writable: false,
    configurable: false,
  });
}
