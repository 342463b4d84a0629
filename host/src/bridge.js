// The page-side half of the host bridge, injected by the host at document
// start into the top frame. It defines window.__PLUMO__ with the shape the
// page's TR constant expects. Calls travel as JSON through the reply-capable
// message handler "plumo"; bulk bytes travel as sealed memfds through the
// program's web process module instead (typed arrays do not survive the JSON
// channel and number lists are slow). That module gives this frame a native
// object, which this script takes and removes before any page script runs.
// The host appends the call `({secret, captureShield})` to this text.
(function (config) {
  'use strict'
  // Taken first, whatever follows: no page script may ever find it.
  const native = window.__plumoBytes
  delete window.__plumoBytes
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plumo
  if (!handler || window.top !== window || window.__PLUMO__) return

  const secret = config.secret
  // Kept before any page script runs, so the page can neither reach nor redirect them.
  const nativeUpload = native && native.upload
  const nativeDownload = native && native.download
  const apply = Reflect.apply
  const Promise_ = Promise
  const ArrayBuffer_ = ArrayBuffer
  const Uint8Array_ = Uint8Array
  const typed = Reflect.getPrototypeOf(Uint8Array.prototype)
  const setBytes = typed.set
  const subarray = typed.subarray
  const min = Math.min
  const post = handler.postMessage.bind(handler)
  const parse = JSON.parse
  const stringify = JSON.stringify
  const create = Object.create
  const keys = Object.keys
  const isArray = Array.isArray
  const isView = ArrayBuffer.isView
  // Number lists at least this long go through the byte channel.
  const BULK = 2048
  // Arrays and objects inside the arguments, as the host counts them.
  const MAX_DEPTH = 64
  const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/
  const test = RegExp.prototype.test

  function asText(e) {
    if (typeof e === 'string') return e
    if (e && typeof e.message === 'string') return e.message
    return String(e)
  }

  // Bytes cross to and from the native side only through this buffer of the
  // bridge's own: a buffer native code has touched can never be transferred or
  // detached again, and the page's buffers must keep that freedom (PDF.js hands
  // a book's buffer to its worker). Each pass over it runs without a pause, so
  // calls in flight never share it.
  const STAGE = 4 << 20
  let staging = null

  // Starts a native call with `start(done)`; the native side answers done(error text)
  // or done(null, value) once. Arguments go in array literals and native objects
  // never enter a promise: no hook a page puts on a prototype takes part.
  function viaNative(fn, start) {
    return new Promise_((resolve, reject) => {
      if (typeof fn !== 'function') return reject('the byte channel is missing')
      start((error, value) => error === null ? resolve(value) : reject(error))
    })
  }

  // Page to host: the id of the bytes in the host's uploads store.
  async function upload(bytes) {
    if (typeof nativeUpload !== 'function') throw 'the byte channel is missing'
    const sink = apply(nativeUpload, undefined, [bytes.length])
    if (!staging) staging = new Uint8Array_(STAGE)
    for (let at = 0; at < bytes.length; at += STAGE) {
      const n = min(STAGE, bytes.length - at)
      apply(setBytes, staging, [apply(subarray, bytes, [at, at + n])])
      apply(sink.write, undefined, [staging, n])
    }
    const send = sink.send
    return { $bytes: await viaNative(send, done => apply(send, undefined, [done])) }
  }

  // Copies what the native reader holds into a new ArrayBuffer, the page's to keep,
  // write or transfer.
  function drain(source) {
    const buffer = new ArrayBuffer_(source.size)
    const out = new Uint8Array_(buffer)
    if (!staging) staging = new Uint8Array_(STAGE)
    for (let at = 0; at < out.length;) {
      const n = apply(source.read, undefined, [staging])
      if (!(n > 0)) throw 'byte transfer from the host failed'
      apply(setBytes, out, [n === STAGE ? staging : apply(subarray, staging, [0, n]), at])
      at += n
    }
    return buffer
  }

  // Host to page: the reader is drained inside the native callback, so only the
  // page's own buffer is ever resolved.
  function download(id) {
    return viaNative(nativeDownload, done => apply(nativeDownload, undefined, [id, (error, source) => {
      if (error !== null) return done(error)
      let buffer
      try { buffer = drain(source) } catch (e) { return done(asText(e)) }
      done(null, buffer)
    }]))
  }

  function isByteList(a) {
    for (let i = 0; i < a.length; i++) {
      const b = a[i]
      if (typeof b !== 'number' || !Number.isInteger(b) || b < 0 || b > 255) return false
    }
    return true
  }

  // Turns arguments into plain JSON, moving bulk bytes through the byte channel.
  // `bad(why)` names the argument and the command, as the host does.
  async function normalise(v, depth, bad) {
    if (v instanceof ArrayBuffer) v = new Uint8Array(v)
    if (isView(v)) {
      const bytes = new Uint8Array(v.buffer, v.byteOffset, v.byteLength)
      return bytes.length >= BULK ? upload(bytes) : Array.from(bytes)
    }
    if (typeof v === 'string') {
      // The host reads UTF-8: half a surrogate pair has no form there.
      if (test.call(LONE_SURROGATE, v)) throw bad('a text holds a lone surrogate')
      return v
    }
    if (v === null || typeof v !== 'object') {
      if (typeof v === 'bigint') throw 'a BigInt cannot be sent to the host'
      return v
    }
    if (depth > MAX_DEPTH) throw bad('arguments nest deeper than ' + MAX_DEPTH + ' levels')
    if (isArray(v)) {
      if (v.length >= BULK && isByteList(v)) return upload(Uint8Array.from(v))
      const out = []
      for (let i = 0; i < v.length; i++) out[i] = await normalise(v[i], depth + 1, bad)
      return out
    }
    const out = create(null)
    for (const k of keys(v)) {
      if (test.call(LONE_SURROGATE, k)) throw bad('a key holds a lone surrogate')
      out[k] = await normalise(v[k], depth + 1, bad)
    }
    return out
  }

  // Every call settles: a value the bridge cannot carry rejects here instead of hanging.
  // The message is assembled from serialised parts, so no page hook ever holds the secret.
  async function call(kind, name, args) {
    try {
      name = String(name)
      const top = args === undefined ? {} : args
      let plain
      if (top !== null && typeof top === 'object' && !isArray(top) && !isView(top) && !(top instanceof ArrayBuffer)) {
        plain = create(null)
        for (const k of keys(top)) {
          const bad = why => 'invalid args `' + k + '` for command `' + name + '`: ' + why
          if (test.call(LONE_SURROGATE, k)) throw bad('a key holds a lone surrogate')
          plain[k] = await normalise(top[k], 1, bad)
        }
      } else {
        // Not named arguments: the host answers with its own text.
        plain = await normalise(top, 0, why => 'invalid args for command `' + name + '`: ' + why)
      }
      const text = '{"secret":' + stringify(secret) + ',"kind":' + stringify(kind) + ',"name":' +
        stringify(name) + ',"args":' + stringify(plain) + '}'
      const answer = parse(await post(text))
      if ('err' in answer) throw String(answer.err)
      if ('bytes' in answer) return download(answer.bytes)
      return answer.ok
    } catch (e) {
      throw asText(e)
    }
  }
  const service = (name, args) => call('service', name, args)

  const listeners = new Map()
  // Events that arrived before anyone listened wait for the first listener.
  const held = new Map()

  function deliver(event, payload) {
    const cbs = listeners.get(event)
    if (!cbs || cbs.size === 0) {
      const queue = held.get(event) || []
      if (queue.length < 16) queue.push(payload)
      held.set(event, queue)
      return
    }
    for (const cb of [...cbs]) {
      try { cb({ event, payload }) } catch (e) { window.setTimeout(() => { throw e }) }
    }
  }

  let permission = null

  const host = {
    invoke: (cmd, args) => call('invoke', cmd, args || {}),
    listen: async (event, cb) => {
      if (typeof cb !== 'function') throw 'listen needs a callback'
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event).add(cb)
      const waiting = held.get(event)
      if (waiting) {
        held.delete(event)
        window.setTimeout(() => waiting.forEach(p => deliver(event, p)))
      }
      return () => { listeners.get(event).delete(cb) }
    },
    dialog: {
      open: opts => service('dialog.open', opts || {}),
      save: opts => service('dialog.save', opts || {}),
    },
    notification: {
      isPermissionGranted: async () => {
        const granted = await service('notification.isPermissionGranted')
        permission = granted ? 'granted' : 'denied'
        return granted
      },
      requestPermission: async () => (permission = await service('notification.requestPermission')),
      sendNotification: n => {
        if (permission && permission !== 'granted') throw new Error('notifications not permitted')
        const { title, body } = typeof n === 'string' ? { title: n } : (n || {})
        service('notification.sendNotification', { title: String(title || ''), body: String(body || '') })
          .catch(() => null)
      },
    },
    opener: {
      openUrl: url => service('opener.openUrl', { url: String(url) }).catch(() => null),
      revealItemInDir: path => service('opener.revealItemInDir', { path: String(path) }).catch(() => null),
    },
    autostart: {
      enable: () => service('autostart.enable'),
      disable: () => service('autostart.disable'),
      isEnabled: () => service('autostart.isEnabled'),
    },
    window: {
      setFullscreen: on => service('window.setFullscreen', { on: !!on }),
      isFullscreen: () => service('window.isFullscreen'),
    },
    capabilities: Object.freeze({ captureShield: !!config.captureShield, update: Object.freeze({ ...config.update }) }),
  }
  // The host's one way to raise an event in the page; `message` is JSON text.
  Object.defineProperty(host, '__emit', {
    value: message => { const m = parse(message); deliver(m.event, m.payload) },
  })
  for (const k of ['dialog', 'notification', 'opener', 'autostart', 'window']) Object.freeze(host[k])
  Object.defineProperty(window, '__PLUMO__', { value: Object.freeze(host), enumerable: true })
})
