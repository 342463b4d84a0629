// ---- Update check and notifications ----

addL({
  up_new: ['A new version of Plumo is available.', 'Une nouvelle version de Plumo est disponible.'],
  up_dl: ['Download', 'Télécharger'],
  up_ok: ['Plumo is up to date', 'Plumo est à jour'],
  up_fail: ['Could not check for updates (offline?)', 'Impossible de vérifier les mises à jour (hors ligne ?)'],
})

const UPDATE_EVERY = 20 * 3600000
// A tag longer than this is no version of ours.
const TAG_MAX = 64
// Download names per platform, best first; other platforms get the release page.
const ASSET_ENDS = { linux: ['.appimage', '.deb'], windows: ['.exe'] }

// The release endpoint the host was built with; none (empty origin) turns the check off.
function updateSource() {
  const u = TR && TR.capabilities && TR.capabilities.update
  if (!u || !u.origin || !u.owner || !u.repo) return null
  return u
}

// Versions "1.2.3": true when a is newer than b. A part that is not a number
// differs from everything and is never greater.
function newer(a, b) {
  const part = (v, i) => {
    const p = String(v).split('.')[i]
    if (p === undefined) return 0
    return /^\d+$/.test(p) ? Number(p) : NaN
  }
  for (let i = 0; i < 3; i++) {
    const x = part(a, i)
    const y = part(b, i)
    if (Number.isNaN(x) || Number.isNaN(y)) return false
    if (x !== y) return x > y
  }
  return false
}

function downloadUrl(rel, platform) {
  const assets = Array.isArray(rel.assets) ? rel.assets : []
  for (const end of ASSET_ENDS[platform] || []) {
    const a = assets.find(x => x && typeof x.name === 'string' && x.name.toLowerCase().endsWith(end) &&
      typeof x.browser_download_url === 'string')
    if (a) return a.browser_download_url
  }
  return typeof rel.html_url === 'string' ? rel.html_url : ''
}

async function fetchRelease(src) {
  const path = '/repos/' + encodeURIComponent(src.owner) + '/' + encodeURIComponent(src.repo) + '/releases/latest'
  const res = await fetch(src.origin.replace(/\/+$/, '') + path, { headers: { Accept: 'application/vnd.github+json' } })
  if (!res.ok) throw new Error('HTTP ' + res.status)
  const rel = await res.json()
  if (!rel || typeof rel !== 'object') throw new Error('not a release')
  return rel
}

async function checkUpd(manual) {
  const src = updateSource()
  let rel
  try {
    if (!src) throw new Error('no update source')
    rel = await fetchRelease(src)
  } catch {
    if (manual) toast(t('up_fail'))
    return
  }
  const tag = typeof rel.tag_name === 'string' && rel.tag_name.length <= TAG_MAX ? rel.tag_name : ''
  const v = tag.replace(/^v/, '')
  db.upLast = Date.now()
  if (!v || !newer(v, VER)) {
    if (manual) toast('✓ ' + t('up_ok'))
    return
  }
  if (!manual && db.upSeen === v) return
  db.upSeen = v
  save()
  const url = downloadUrl(rel, src.platform)
  notify('Plumo ' + v, t('up_new'))
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2>Plumo v${esc(v)}</h2><p>${esc(t('up_new'))}</p>` +
    `<p><button class="pri" data-dl>⬇ ${esc(t('up_dl'))}</button></p>` +
    `<button data-close>${esc(t('close'))}</button>`
  d.querySelector('[data-dl]').addEventListener('click', () => open_(url))
  d.querySelector('[data-close]').addEventListener('click', () => d.close())
  if (!d.open) d.showModal()
}

// Off in the settings: nothing at all. A refused system notification leaves the toast.
function notify(title, body) {
  if (db.nt && db.nt.off) return
  toast(body)
  notices(n => n.sendNotification({ title, body }))
}
