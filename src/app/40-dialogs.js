// ---- Page state ----

let tab = 'notes'
let cat = 'all'
let cur = null
let listTimer = 0
let toastTimer = 0

function cur_() { return db.notes.find(n => n.id === cur) }

// ---- Small services ----

function esc(s) {
  return String(s).replace(/[&<>"']/g, c => ESC[c])
}
const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

function errorText(e) {
  if (typeof e === 'string') return e
  return 'Error: ' + (e && e.message ? e.message : String(e))
}

function toast(msg) {
  const el = $('#toast')
  el.textContent = msg
  el.hidden = false
  // Above any open modal dialog, which sits in the top layer.
  if (el.showPopover) {
    if (el.matches(':popover-open')) el.hidePopover()
    el.showPopover()
  }
  clearTimeout(toastTimer)
  toastTimer = setTimeout(() => {
    el.hidden = true
    if (el.hidePopover && el.matches(':popover-open')) el.hidePopover()
  }, TOAST_MS)
}

// Lasting notices above the page, one per cause, kept until the cause is gone;
// each is drawn from its function so that it follows the language.
const NOTICES = new Map()
function notice(kind, draw) {
  if (draw) NOTICES.set(kind, draw)
  else NOTICES.delete(kind)
  drawNotice()
}
function drawNotice() {
  const el = $('#notice')
  const draw = NOTICES.values().next().value
  el.hidden = !draw
  el.innerHTML = draw ? draw() : ''
}

function makeDialog(html) {
  const d = document.createElement('dialog')
  d.innerHTML = html
  d.addEventListener('close', () => d.remove())
  document.body.append(d)
  d.showModal()
  return d
}

function ask(msg) {
  return new Promise(resolve => {
    const d = makeDialog(`<p>${esc(msg)}</p><div class="sg">` +
      `<button class="pri" value="y">${esc(t('yes'))}</button><button value="n">${esc(t('no'))}</button></div>`)
    for (const b of d.querySelectorAll('button')) b.addEventListener('click', () => d.close(b.value))
    d.addEventListener('close', () => resolve(d.returnValue === 'y'))
  })
}

// A modal text prompt: resolves to the typed text, or null when cancelled.
function askText(msg, value = '') {
  return new Promise(resolve => {
    const d = makeDialog(`<p>${esc(msg)}</p><input class="wide" autocomplete="off">` +
      `<div class="sg"><button class="pri" value="ok">${esc(t('ok'))}</button>` +
      `<button value="">${esc(t('cancel'))}</button></div>`)
    const input = d.querySelector('input')
    input.value = value
    input.addEventListener('keydown', ev => {
      if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); d.close('ok') }
    })
    for (const b of d.querySelectorAll('button')) b.addEventListener('click', () => d.close(b.value))
    d.addEventListener('close', () => resolve(d.returnValue === 'ok' ? input.value : null))
    input.focus()
  })
}

// Only these schemes leave the page; anything else (javascript:, file:, data:) is dropped.
const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:']
function linkUrl(s) {
  try {
    const u = new URL(s)
    return LINK_SCHEMES.includes(u.protocol) ? u : null
  } catch {
    return null
  }
}

function open_(url) {
  const u = linkUrl(url)
  if (!u) return
  if (TR && TR.opener) {
    Promise.resolve().then(() => TR.opener.openUrl(u.href)).catch(e => toast(errorText(e)))
  } else {
    // A plain browser: a new window, through a detached link since `open` is ours.
    const a = document.createElement('a')
    a.href = u.href
    a.target = '_blank'
    a.rel = 'noopener'
    a.click()
  }
}
