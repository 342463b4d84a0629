// ---- The password vault ----
// The Passwords tab is entered only through the gate, which first asks for a
// PIN/password when the app is unprotected: the entries are never stored in clear.

const GEN_ABC = 'abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%^&*-_=+?'
const GEN_LEN = 18
const CLIP_MS = 20000
const DOTS = '••••••••'

let clipTimer = 0
let vaultEntering = false

addL({
  vault: ['Passwords', 'Mots de passe'],
  v_add: ['Add', 'Ajouter'],
  v_hint: ['Passwords are encrypted on disk and re-ask your PIN/password after 5 minutes. Clipboard is cleared 20 s after copying.',
    'Les mots de passe sont chiffrés sur le disque et votre code est redemandé après 5 minutes. Le presse-papiers est vidé 20 s après la copie.'],
  v_site: ['Website / app', 'Site / application'],
  v_user: ['Username / email', 'Identifiant / e-mail'],
  v_pass: ['Password', 'Mot de passe'],
  v_note: ['Notes', 'Notes'],
  v_gen: ['Generate', 'Générer'],
  v_copied: ['Copied (auto-clears in 20 s)', 'Copié (effacé dans 20 s)'],
  save_: ['Save', 'Enregistrer'],
})

// Rejection sampling: bytes at or above the last whole multiple of the
// alphabet's length are dropped, so every character is equally likely.
function gen(n = GEN_LEN) {
  const lim = 256 - 256 % GEN_ABC.length
  let s = ''
  while (s.length < n) {
    for (const b of rnd(n * 2)) if (b < lim && s.length < n) s += GEN_ABC[b % GEN_ABC.length]
  }
  return s
}

// The shell shows the vault only behind a fresh gate; a stale one (the lock's
// 20-second timer re-renders when it expires) sends the user back to the notes.
extend('render', base => function () {
  if (tab === 'vault' && !isGateFresh()) {
    tab = 'notes'
    base()
    maskAll()
    enterVault()
    return
  }
  base()
  if (tab === 'vault') vault()
  else maskAll()
})

async function enterVault() {
  if (vaultEntering) return
  vaultEntering = true
  try {
    if (await gate()) showTab('vault')
  } catch (e) {
    toast(errorText(e))
  } finally {
    vaultEntering = false
  }
}

function vault() {
  if (!db.vault) db.vault = []
  const box = $('#vault')
  if (!$('#vq')) {
    // Built once and kept, so the search text survives tab changes.
    box.innerHTML = `<div class="vhead"><h2>🔐 <span data-i="vault">${esc(t('vault'))}</span></h2>` +
      `<button class="pri" data-v="add">+ <span data-i="v_add">${esc(t('v_add'))}</span></button>` +
      `<input id="vq" type="search" autocomplete="off" spellcheck="false"></div>` +
      `<p><small data-i="v_hint">${esc(t('v_hint'))}</small></p><div id="vlist"></div>`
    $('#vq').addEventListener('input', () => vlist())
  }
  $('#vq').placeholder = t('search')
  vlist()
}

const vtext = v => typeof v === 'string' ? v : ''

function vlist() {
  const box = $('#vlist')
  if (!box) return
  const q = $('#vq').value.toLowerCase()
  const rows = (db.vault || [])
    .filter(e => !q || (vtext(e.site) + ' ' + vtext(e.user)).toLowerCase().includes(q))
    .sort((a, b) => vtext(a.site).localeCompare(vtext(b.site), db.lang))
  box.innerHTML = rows.map(e => `<div class="vent" data-vid="${esc(e.id)}">` +
    `<div><b>${esc(vtext(e.site))}</b><small>${esc(vtext(e.note))}</small></div>` +
    `<div><span class="vuser">${esc(vtext(e.user))}</span> <button data-v="cu">📋</button></div>` +
    `<div><span class="vpw">${DOTS}</span> <button data-v="eye">👁</button> <button data-v="cp">📋</button></div>` +
    `<div><button data-v="ed">✎</button> <button data-v="del">✕</button></div></div>`).join('')
}

// Revealed passwords never outlive the view they were revealed in.
function maskAll() {
  for (const c of document.querySelectorAll('#vlist .vpw')) c.textContent = DOTS
}

function ventry(el) {
  const row = el.closest('[data-vid]')
  return row && (db.vault || []).find(e => e.id === row.dataset.vid)
}

function reveal(el) {
  const e = ventry(el)
  const cell = el.closest('.vent').querySelector('.vpw')
  cell.textContent = e && cell.textContent.startsWith('•') ? vtext(e.pw) : DOTS
}

async function delEntry(el) {
  const e = ventry(el)
  if (!e || !(await ask(t('confirm')))) return
  db.vault = db.vault.filter(x => x !== e)
  save()
  vlist()
}

async function copy(text) {
  try {
    await navigator.clipboard.writeText(text)
  } catch {
    return
  }
  toast(t('v_copied'))
  clearTimeout(clipTimer)
  clipTimer = setTimeout(() => clearClip(), CLIP_MS)
}

// A single space, as the clipboard cannot be emptied from the page.
function clearClip() {
  clearTimeout(clipTimer)
  clipTimer = 0
  return navigator.clipboard.writeText(' ').catch(() => {})
}

// A copied password waiting to be cleared does not outlive the window, the
// lock's reload or Quit (the host awaits the flush before quitting).
function clearClipNow() { return clipTimer ? clearClip() : Promise.resolve() }

extend('flush', base => function () {
  const r = base()
  if (!clipTimer) return r
  return Promise.all([r, clearClip()]).then(([x]) => x)
})

document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') maskAll() })

async function vedit(id) {
  if (!db.vault) db.vault = []
  const old = id ? db.vault.find(e => e.id === id) : null
  if (id && !old) return
  const e = old ? { ...old } : { id: uid(), site: '', user: '', pw: '', note: '' }
  const field = (k, label) => `<label class="vf">${esc(t(label))}` +
    `<input class="wide" data-f="${k}" autocomplete="off" spellcheck="false" value="${esc(vtext(e[k]))}"></label>`
  let d
  const r = await mkdlg(`<h3>🔐 ${esc(t('vault'))}</h3>` +
    field('site', 'v_site') + field('user', 'v_user') + field('pw', 'v_pass') +
    `<button data-gen>🎲 ${esc(t('v_gen'))}</button>` + field('note', 'v_note') +
    `<div class="sg"><button class="pri" data-save>${esc(t('save_'))}</button>` +
    `<button value="">${esc(t('cancel'))}</button></div>`, x => {
    d = x
    d.classList.add('vedit')
    d.returnValue = ''
    const f = k => d.querySelector(`[data-f="${k}"]`)
    // An empty site refuses the save silently: the dialog stays as it is.
    const trySave = () => { if (f('site').value.trim()) d.close('ok') }
    d.querySelector('[data-save]').addEventListener('click', trySave)
    d.querySelector('button[value=""]').addEventListener('click', () => d.close(''))
    d.querySelector('[data-gen]').addEventListener('click', () => { f('pw').value = gen() })
    for (const i of d.querySelectorAll('input')) {
      i.addEventListener('keydown', ev => {
        if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); trySave() }
      })
    }
    setTimeout(() => f('site').focus())
  })
  if (r !== 'ok') return
  for (const k of ['site', 'user', 'pw', 'note']) e[k] = d.querySelector(`[data-f="${k}"]`).value
  e.ts = Date.now()
  // Saving an existing entry replaces it where it stands; only new ones are appended.
  const at = db.vault.findIndex(x => x.id === e.id)
  if (at >= 0) db.vault[at] = e
  else db.vault.push(e)
  save()
  vlist()
}

const withEntry = act => el => { const e = ventry(el); if (e) return act(e, el) }
const VAULT_ACTS = {
  add: () => vedit(),
  ed: withEntry(e => vedit(e.id)),
  del: el => delEntry(el),
  eye: el => reveal(el),
  cu: withEntry(e => copy(vtext(e.user))),
  cp: withEntry(e => copy(vtext(e.pw))),
}

clicks('vault', [['#vault [data-v]', el => VAULT_ACTS[el.dataset.v]?.(el)]])
