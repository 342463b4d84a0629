// ---- The lock screen ----
// Shown over an inert page while the stored database is sealed. The failure
// count and waiting period live as long as the screen: a reload starts again.

const WAIT_MAX_S = 60
const IT_MAX = 10000000

// The sealed record's fields, checked before any of them drives the key derivation.
function readSealedRecord(text) {
  const r = parseRecord(text)
  const str = v => typeof v === 'string' && v.length > 0
  if (!str(r.s) || !str(r.iv) || !str(r.c) || !Number.isInteger(r.it) || r.it < 1 || r.it > IT_MAX) {
    throw new Error('damaged record')
  }
  return r
}

// The database inside a sealed record, with the key that opened it; throws on a wrong secret.
async function openSealed(rec, secret) {
  const { key } = await kdf(secret, ub(rec.s), rec.it)
  const bytes = await aesD(key, ub(rec.iv), ub(rec.c))
  return { key, data: parseRecord(new TextDecoder().decode(bytes)) }
}

function lockScreen() {
  let rec = null
  try { rec = readSealedRecord(readStore(STORE)) } catch { rec = null }
  const pin = !!rec && rec.ty === 'pin'
  for (const el of document.body.children) el.inert = true
  const box = document.createElement('div')
  box.id = 'lock'
  box.innerHTML = '<div class="col"><img src="icon.svg" alt="" width="56" height="56"><h1>Plumo</h1>' +
    `<p>${esc(t('lk_enter'))}</p>` +
    `<input type="password" autocomplete="off" spellcheck="false"${pin ? ' inputmode="numeric" maxlength="5"' : ''}>` +
    `<button class="pri">${esc(t('unlock'))}</button><small class="msg"></small></div>`
  document.body.append(box)
  const field = box.querySelector('input')
  const button = box.querySelector('button')
  const msg = box.querySelector('.msg')
  if (!rec) return damagedLock(box, field, button, msg)
  let fails = 0
  let waitEnd = 0
  let busy = false

  async function attempt() {
    if (busy) return
    const now = Date.now()
    if (now < waitEnd) {
      msg.textContent = t('lk_wait').replace('{s}', Math.ceil((waitEnd - now) / 1000))
      return
    }
    if (!field.value) return
    busy = true
    button.disabled = true
    try {
      if (!rec) throw new Error('damaged record')
      const { key, data } = await openSealed(rec, field.value)
      K = key
      db = data
      box.remove()
      for (const el of document.body.children) el.inert = false
      after()
      return
    } catch {
      fails++
      if (fails >= 3) waitEnd = Date.now() + Math.min(WAIT_MAX_S, 2 ** (fails - 2)) * 1000
      msg.textContent = t('lk_bad')
      field.value = ''
    } finally {
      busy = false
    }
    button.disabled = false
    field.focus()
  }

  button.addEventListener('click', () => attempt())
  field.addEventListener('keydown', ev => {
    if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); attempt() }
  })
  field.addEventListener('input', () => { if (pin && field.value.length === 5) attempt() })
  field.focus()
}

// A record whose fields no secret can use (an altered iteration count, a lost
// salt) is said so at once. It stays as it is; starting over copies it aside first, then offers
// to restore a backup into an empty database.
function damagedLock(box, field, button, msg) {
  field.disabled = true
  button.disabled = true
  msg.textContent = t('lk_dmg')
  const again = document.createElement('button')
  again.textContent = t('bk_res')
  box.querySelector('.col').append(again)
  again.addEventListener('click', () => (async () => {
    again.disabled = true
    try {
      await keepBroken(readStore(STORE))
    } catch {
      again.disabled = false
      return toast('Storage error')
    }
    REM = true
    db = { lang: db.lang, theme: db.theme, cats: defaultCats(db.lang), notes: [], todos: [] }
    box.remove()
    for (const el of document.body.children) el.inert = false
    after()
    await restore()
  })().catch(e => toast(errorText(e))))
  again.focus()
}

// The lock screen was passed: the real database takes the placeholder's place.
function after() {
  for (const k of ['cats', 'notes', 'todos']) if (!Array.isArray(db[k])) db[k] = []
  if (db.lang !== 'en' && db.lang !== 'fr') db.lang = lg
  if (!db.theme) db.theme = 'light'
  cat = 'all'
  tab = 'notes'
  boot2()
  render()
  open(null)
  openPending()
}
