// Scripted stand-in for the host's bridge object, injected before the page's
// scripts. It has the same shape as host/src/bridge.js and records every call.
// Answers come from window.__host.answers[name]: a value, {reject: text}, or a
// function (args) => value (set from a test with page.evaluate).
(function (config) {
  const host = {
    calls: [],
    answers: Object.assign({}, config.answers || {}),
    listeners: {},
    notifications: [],
    permission: config.permission || 'granted',
    autostart: !!config.autostart,
    fullscreen: false,
  }
  window.__host = host
  const record = (name, args) => { host.calls.push([name, args === undefined ? null : args]) }
  async function answer(name, args) {
    const a = host.answers[name]
    if (typeof a === 'function') return a(args)
    if (a && typeof a === 'object' && 'reject' in a) throw a.reject
    if (a === undefined) {
      if (name === 'take_open_file' || name === 'privacy' || name === 'share_stop' || name === 'bluetooth_send') return null
      if (name === 'backup_list') return []
      throw 'no scripted answer for ' + name
    }
    return a
  }
  const call = (name, args) => { record(name, args); return answer(name, args) }
  // Host to page events, as the host's emit does: every listener gets {event, payload}.
  host.emit = (event, payload) => { (host.listeners[event] || []).forEach(cb => cb({ event, payload })) }
  window.__PLUMO__ = {
    invoke: (cmd, args) => call(cmd, args || {}),
    listen: async (event, cb) => {
      record('listen', event);
      (host.listeners[event] = host.listeners[event] || []).push(cb)
      return () => { host.listeners[event] = host.listeners[event].filter(f => f !== cb) }
    },
    dialog: {
      open: opts => call('dialog.open', opts || {}),
      save: opts => call('dialog.save', opts || {}),
    },
    notification: {
      isPermissionGranted: async () => { record('notification.isPermissionGranted'); return host.permission === 'granted' },
      requestPermission: async () => { record('notification.requestPermission'); return host.permission },
      sendNotification: n => {
        record('notification.sendNotification', n)
        if (host.permission !== 'granted') throw new Error('notifications not permitted')
        host.notifications.push(n)
      },
    },
    opener: {
      openUrl: url => call('opener.openUrl', url).catch(() => null),
      revealItemInDir: path => call('opener.revealItemInDir', path).catch(() => null),
    },
    autostart: {
      enable: async () => { record('autostart.enable'); host.autostart = true },
      disable: async () => { record('autostart.disable'); host.autostart = false },
      isEnabled: async () => { record('autostart.isEnabled'); return host.autostart },
    },
    window: {
      setFullscreen: async on => { record('window.setFullscreen', on); host.fullscreen = !!on },
      isFullscreen: async () => host.fullscreen,
    },
    capabilities: Object.assign({ captureShield: false }, config.capabilities),
  }
})
