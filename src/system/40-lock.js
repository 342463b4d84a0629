// ---- The app lock ----

const GATE_MS = 300000
const LOCK_TICK = 20000
const IDLE_MIN = 10
const PIN_RE = /^\d{5}$/
const PW_MIN = 8

let GT = 0
let ACT = Date.now()

function isProtected() { return !!(K && db.lk) }
function isGateFresh() { return isProtected() && GT > 0 && Date.now() - GT < GATE_MS }

function idleMinutes() {
  const m = db.lk && db.lk.min
  return typeof m === 'number' && m >= 0 ? m : IDLE_MIN
}

async function setupLock() {
  let f
  const r = await mkdlg(`<h3>🔒 ${esc(t('lk_new'))}</h3>` +
    `<label class="row"><input type="radio" name="ty" value="pin" checked> ${esc(t('lk_pin'))}</label>` +
    `<label class="row"><input type="radio" name="ty" value="pw"> ${esc(t('lk_pw'))}</label>` +
    secretField(false) + secretField(false, ` placeholder="${esc(t('lk_again'))}"`) +
    `<p><small>${esc(t('lk_warn'))}</small></p>` + okCancel(), d => {
    f = d
    d.returnValue = ''
    wireOkCancel(d)
    setTimeout(() => d.querySelector('input[type=password]').focus())
  })
  if (r !== 'ok') return false
  const ty = f.querySelector('input[name=ty]:checked').value
  const [a, b] = [...f.querySelectorAll('input[type=password]')].map(i => i.value)
  if (a !== b || !(ty === 'pin' ? PIN_RE.test(a) : a.length >= PW_MIN)) {
    toast(t('lk_mis'))
    return false
  }
  const salt = rnd(16)
  const { key, ver } = await kdf(a, salt, IT)
  const keep = db.lk ? { min: db.lk.min, hide: db.lk.hide } : {}
  db.lk = { s: b64(salt), it: IT, v: ver, ty }
  for (const k of ['min', 'hide']) if (keep[k] !== undefined) db.lk[k] = keep[k]
  K = key
  REM = false
  GT = Date.now()
  save()
  render()
  return true
}

extend('gate', () => async function () {
  if (isGateFresh()) return true
  if (!isProtected()) return setupLock()
  const lk = db.lk
  const s = await secretDlg(t('lk_enter'), lk.ty === 'pin')
  if (s === undefined) return false
  const { ver } = await kdf(s, ub(lk.s), lk.it)
  if (ver === lk.v) {
    GT = Date.now()
    return true
  }
  toast(t('lk_bad'))
  return false
})

extend('hid', () => function (note) {
  const c = db.cats.find(x => x.id === note.cat)
  return !!(c && c.lk) && !isGateFresh()
})

// Locking reloads the page, so it only happens once the sealed record is
// stored: a failed write keeps the window open with everything typed.
async function lockNow() {
  if (!isProtected()) return toast(t('lk_off'))
  let ok = true
  do ok = await sealSave(); while (ok && sealTimer)
  if (!ok) return toast('Storage error — ' + t('lk_fail'))
  await clearClipNow()
  location.reload()
}

function lockTick() {
  if (GT && Date.now() - GT >= GATE_MS) {
    GT = 0
    const n = cur_()
    if (n && hid(n)) open(null)
    render()
  }
  const m = idleMinutes()
  if (isProtected() && m > 0 && Date.now() - ACT > m * 60000 && document.visibilityState === 'visible') lockNow()
}

// Removing protection: the database goes back to storage in clear.
async function unprotect(reopen) {
  if (!(await gate())) return
  delete db.lk
  K = null
  REM = true
  GT = 0
  await writePlain()
  toast('🔓')
  reopen()
}

// The protection part of the settings dialog: fills `box`; `reopen` redraws the dialog.
function lockSettings(box, reopen) {
  const on = isProtected()
  box.innerHTML = `<p><b>${esc(t(on ? 'lk_on' : 'lk_off'))}</b></p>` +
    `<div class="sg"><button data-lock="set">${esc(t('lk_set'))}</button>` +
    (on ? `<button data-lock="rm">${esc(t('lk_rm'))}</button><button data-lock="now">${esc(t('lk_now'))}</button>` : '') +
    '</div>' +
    (on ? `<label class="row">${esc(t('lk_auto'))} <input type="number" data-lock="min" min="0" max="240" ` +
      `style="width:70px" value="${idleMinutes()}"></label>` +
      `<label class="row"><input type="checkbox" data-lock="hide"${db.lk.hide ? ' checked' : ''}> ${esc(t('lk_hide'))}</label>` : '')
  const el = k => box.querySelector(`[data-lock="${k}"]`)
  const fail = e => toast(errorText(e))
  el('set').addEventListener('click', () => (async () => {
    if (isProtected() && !(await gate())) return
    if (await setupLock()) reopen()
  })().catch(fail))
  if (!on) return
  el('rm').addEventListener('click', () => unprotect(reopen).catch(fail))
  el('now').addEventListener('click', () => lockNow().catch(fail))
  el('min').addEventListener('change', ev => {
    const v = Math.floor(Number(ev.target.value))
    db.lk.min = Number.isFinite(v) && v > 0 ? v : 0
    save()
  })
  el('hide').addEventListener('change', ev => {
    db.lk.hide = ev.target.checked
    save()
  })
}

for (const type of ['mousemove', 'keydown', 'mousedown', 'click']) {
  window.addEventListener(type, () => { ACT = Date.now() }, { capture: true, passive: true })
}
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden' && isProtected() && db.lk.hide) lockNow()
})
setInterval(() => lockTick(), LOCK_TICK)
