// ---- The settings dialog and the application's shortcuts ----

addL({
  settings: ['Settings', 'Paramètres'],
  st_gen: ['General', 'Général'],
  st_sec: ['Security & privacy', 'Sécurité et confidentialité'],
  st_bk: ['Backup & recovery', 'Sauvegarde et récupération'],
  st_key: ['Keyboard shortcuts', 'Raccourcis clavier'],
  st_start: ['Start at login', 'Démarrer à l’ouverture de session'],
  nt_on: ['Notifications (book reminders, inactivity)', 'Notifications (rappels de lecture, inactivité)'],
  up_chk: ['Check for updates at startup', 'Rechercher les mises à jour au démarrage'],
  up_now: ['Check now', 'Vérifier maintenant'],
  priv: ['Privacy shield: hide Plumo from screenshots, screen recorders and AI screen-capture tools',
    'Bouclier de confidentialité : masque Plumo aux captures d’écran, enregistreurs et outils IA de capture'],
  priv_na: ['This desktop cannot keep windows out of screen captures; the choice is kept for when it can.',
    'Ce bureau ne peut pas masquer les fenêtres aux captures d’écran ; le choix est conservé pour plus tard.'],
  saved: ['Saved', 'Enregistré'],
  about: ['About', 'À propos'],
})

// Shown as written; the keys themselves are handled where they act.
const SHORTCUTS = [
  ['Ctrl+N', 'New note', 'Nouvelle note'],
  ['Ctrl+F', 'Search all notes', 'Chercher dans toutes les notes'],
  ['Ctrl+Shift+F', 'Find inside the current note', 'Chercher dans la note courante'],
  ['Ctrl+B / I / U', 'Bold / italic / underline', 'Gras / italique / souligné'],
  ['Ctrl+K', 'Insert link', 'Insérer un lien'],
  ['Ctrl+Alt+1 / 2 / 0', 'Heading 1 / Heading 2 / Normal', 'Titre 1 / Titre 2 / Normal'],
  ['Ctrl+Shift+7 / 8', 'Numbered / bullet list (also type “- ” or “1. ”)', 'Liste numérotée / à puces (ou tapez « - » ou « 1. »)'],
  ['Ctrl+Shift+L / E / R / J', 'Align left / center / right / justify', 'Aligner à gauche / centrer / droite / justifier'],
  ['Ctrl+Shift+T', 'Insert table (Tab in last cell adds a row)', 'Insérer un tableau (Tab dans la dernière cellule ajoute une ligne)'],
  ['Ctrl+Shift+M', 'Math formula', 'Formule mathématique'],
  ['Ctrl+Shift+D', 'Drawing / diagram', 'Dessin / diagramme'],
  ['Ctrl+Shift+G', 'Chart', 'Graphique'],
  ['Ctrl+P', 'Print', 'Imprimer'],
  ['Ctrl+S', 'Save now', 'Enregistrer maintenant'],
  ['Ctrl+Shift+B', 'Export a backup', 'Exporter une sauvegarde'],
  ['Ctrl+1 / 2 / 3 / 4', 'Notes / Tasks / Library / Passwords', 'Notes / Tâches / Bibliothèque / Mots de passe'],
  ['Ctrl+,', 'Settings', 'Paramètres'],
  ['Ctrl+Alt+L', 'Lock Plumo', 'Verrouiller Plumo'],
  ['← / → · PgUp / PgDn', 'Reader: previous / next page', 'Lecteur : page précédente / suivante'],
  ['↓ / ↑ · Space', 'Reader: keep reading (auto next page at the end)', 'Lecteur : continuer la lecture (page suivante automatique)'],
  ['Home / End', 'Reader: first / last page', 'Lecteur : première / dernière page'],
  ['Ctrl+L', 'Reader: full screen (Esc to exit)', 'Lecteur : plein écran (Échap pour quitter)'],
  ['Ctrl+F', 'Reader: search in book', 'Lecteur : chercher dans le livre'],
  ['T', 'Reader: table of contents', 'Lecteur : table des matières'],
  ['H', 'Reader: highlight selection', 'Lecteur : surligner la sélection'],
  ['Ctrl+D', 'Reader: bookmark page', 'Lecteur : marquer la page'],
  ['Ctrl + / Ctrl −', 'Reader: zoom (or Ctrl+wheel)', 'Lecteur : zoom (ou Ctrl+molette)'],
]

const TAB_KEYS = { 1: 'notes', 2: 'tasks', 3: 'lib', 4: 'vault' }

function section(key, open) {
  return `<details class="st"${open ? ' open' : ''}><summary>${esc(t(key))}</summary><div data-st="${key}"></div></details>`
}

function check(attr, label, on) {
  return `<label class="row"><input type="checkbox" ${attr}${on ? ' checked' : ''}> ${esc(label)}</label>`
}

async function settings() {
  let auto = false
  try { auto = !!(TR && TR.autostart && await TR.autostart.isEnabled()) } catch { auto = false }
  const d = $('#dlg')
  // The shared dialog goes back to its own width when it closes.
  if (!d.open) d.addEventListener('close', () => { if (d.className === 'big') d.className = '' }, { once: true })
  d.className = 'big'
  const shield = !!(TR && TR.capabilities && TR.capabilities.captureShield)
  d.innerHTML = `<h2>⚙ ${esc(t('settings'))}</h2>` +
    section('st_gen', true) + section('st_sec') + section('st_bk') + section('st_key') +
    `<div class="sg"><button data-close>${esc(t('close'))}</button></div>`
  const box = k => d.querySelector(`[data-st="${k}"]`)

  box('st_gen').innerHTML = check('data-set="start"', t('st_start'), auto) +
    check('data-set="nt"', t('nt_on'), !(db.nt && db.nt.off)) +
    check('data-set="upc"', t('up_chk'), db.upc !== 0) +
    `<div class="sg"><button data-set="upnow">${esc(t('up_now'))}</button></div>` +
    `<div class="sg"><button data-set="about">ⓘ ${esc(t('about'))}</button></div>`

  // Protection controls, then the privacy shield below them.
  const sec = box('st_sec')
  const lockBox = document.createElement('div')
  const priv = document.createElement('div')
  priv.innerHTML = check(`data-set="priv"${shield ? '' : ' disabled'}`, t('priv'), PREF.priv !== 0) +
    (shield ? '' : `<p><small>${esc(t('priv_na'))}</small></p>`)
  sec.append(lockBox, priv)
  lockSettings(lockBox, () => settings())
  backupSettings(box('st_bk'))
  box('st_key').innerHTML = '<table class="keys">' + SHORTCUTS.map(([k, en, fr]) =>
    `<tr><td><kbd>${esc(k)}</kbd></td><td>${esc(db.lang === 'fr' ? fr : en)}</td></tr>`).join('') + '</table>'

  const el = k => d.querySelector(`[data-set="${k}"]`)
  el('start').addEventListener('change', ev => {
    const on = ev.target.checked
    if (!TR || !TR.autostart) return
    Promise.resolve().then(() => on ? TR.autostart.enable() : TR.autostart.disable()).catch(() => {})
  })
  el('nt').addEventListener('change', ev => {
    db.nt = { ...(db.nt || {}), off: !ev.target.checked }
    save()
  })
  el('upc').addEventListener('change', ev => {
    db.upc = ev.target.checked ? 1 : 0
    save()
  })
  el('upnow').addEventListener('click', () => checkUpd(true))
  el('about').addEventListener('click', () => { d.close(); about() })
  // Stored even where the desktop cannot apply it.
  priv.querySelector('input').addEventListener('change', ev => {
    PREF.priv = ev.target.checked ? 1 : 0
    save()
    hostCall('privacy', { on: ev.target.checked }).catch(() => {})
  })
  d.querySelector('[data-close]').addEventListener('click', () => d.close())
  if (!d.open) d.showModal()
}

// After the reader's own keys (capture phase, registered earlier on the same
// window, so a key the reader took and stopped is left alone here: Ctrl+Alt+L
// in a shown book is its full screen); nothing under a dialog or the lock screen.
function appKeys(ev) {
  if (!ev.ctrlKey || ev.cancelBubble || modalShown()) return
  const k = ev.key.toLowerCase()
  if (ev.altKey || ev.shiftKey) {
    if (ev.shiftKey && !ev.altKey && k === 'b') {
      ev.preventDefault()
      backupDlg().catch(e => toast(errorText(e)))
    } else if (ev.altKey && !ev.shiftKey && k === 'l') {
      ev.preventDefault()
      lockNow().catch(e => toast(errorText(e)))
    }
    return
  }
  const go = TAB_KEYS[keyDigit(ev)]
  if (k === ',') {
    ev.preventDefault()
    settings().catch(e => toast(errorText(e)))
  } else if (go) {
    ev.preventDefault()
    if (bookOpen()) closeBook()
    showTab(go)
  } else if (k === 's') {
    ev.preventDefault()
    save()
    Promise.resolve(flush()).then(() => toast('✓ ' + t('saved')))
  }
}

window.addEventListener('keydown', ev => appKeys(ev), true)
clicks('settings', [['#gear', () => settings()]])
