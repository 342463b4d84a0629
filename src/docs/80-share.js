// The share dialog: the open note, packed as a file, goes to a phone over the
// local network, to the system's Bluetooth sender or to Google Drive; or its
// text goes out in a Telegram, WhatsApp or e-mail link.
// Uses the host's share_start, share_stop, bluetooth_send and save_file, and open_.

const SHARE_FORMATS = ['md', 'pdf', 'txt']
// [key, label]: the label is a fixed text or a localisation key after a symbol.
const SHARE_OPTIONS = [['wifi', '📶 ', 'wifi'], ['bt', '🔵 ', 'bt'], ['tg', '✈️ Telegram'], ['wa', '💬 WhatsApp'],
  ['mail', '✉️ ', 'mail'], ['drive', '☁️ ', 'drive']]
// Link options send text and need no file.
const SHARE_LINKS = new Set(['tg', 'wa', 'mail'])
const LINK_MAX = 3000
const TELEGRAM_SHARE = 'https://t.me/share/url?url=%20&text='
const WHATSAPP_SHARE = 'https://wa.me/?text='
const DRIVE_PAGE = 'https://drive.google.com/drive/my-drive'

// Ends with the dialog: every way it closes stops a Wi-Fi share.
let shareWatch = null

function shareDlg() {
  if (!cur_()) return
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2>${esc(t('share'))}</h2>` +
    `<label>${esc(t('fmt'))} <select id="sf">${SHARE_FORMATS.map(f => `<option>${f}</option>`).join('')}</select></label>` +
    `<div class="sg">${SHARE_OPTIONS.map(([k, sym, key]) => `<button data-sh="${k}">${esc(sym + (key ? t(key) : ''))}</button>`).join('')}</div>` +
    '<p id="shm"></p>' +
    `<div class="sg"><button data-close>${esc(t('close'))}</button></div>`
  d.querySelector('[data-close]').addEventListener('click', () => d.close())
  if (!shareWatch) {
    shareWatch = new AbortController()
    const { signal } = shareWatch
    // A click on the backdrop lands on the dialog itself, outside its box.
    d.addEventListener('click', ev => {
      const r = d.getBoundingClientRect()
      if (ev.target === d && (ev.clientX < r.left || ev.clientX > r.right || ev.clientY < r.top || ev.clientY > r.bottom)) d.close()
    }, { signal })
    d.addEventListener('close', () => {
      shareWatch.abort()
      shareWatch = null
      hostInvoke('share_stop', {}).catch(() => {})
    }, { signal })
  }
  if (!d.open) d.showModal()
}

// The first `max` UTF-16 units, never half a pair; a lone half anywhere becomes U+FFFD.
function cutText(s, max = LINK_MAX) {
  let n = Math.min(max, s.length)
  const c = s.charCodeAt(n - 1)
  if (n < s.length && c >= 0xD800 && c <= 0xDBFF) n--
  return wellFormed(s.slice(0, n))
}

function linkText(kind, title) {
  const text = kind === 'txt' ? $ed.innerText : '# ' + mdEscape(title) + '\n\n' + md(noteMarkup())
  return encodeURIComponent(cutText(text))
}

function shareLink(key, kind, title) {
  const text = linkText(kind, title)
  if (key === 'tg') return TELEGRAM_SHARE + text
  if (key === 'wa') return WHATSAPP_SHARE + text
  return 'mailto:?subject=' + encodeURIComponent(wellFormed(title)) + '&body=' + text
}

// Shown as text: the address comes from the host.
function shareMessage(bold, text) {
  const m = $('#shm')
  if (!m) return
  m.replaceChildren()
  if (bold) m.append(Object.assign(document.createElement('b'), { textContent: bold }), document.createElement('br'))
  m.append(text)
}

// A server only the loopback interface can reach is of no use to a phone.
function isLoopback(address) {
  try {
    const host = new URL(address).hostname
    return host === 'localhost' || host === '[::1]' || host.startsWith('127.')
  } catch {
    return false
  }
}

async function share(key) {
  const n = cur_()
  if (!n) return
  const kind = SHARE_FORMATS.includes($('#sf')?.value) ? $('#sf').value : 'md'
  try {
    if (SHARE_LINKS.has(key)) return open_(shareLink(key, kind, exportTitle(n)))
    const { name, data } = await pack(kind)
    if (key === 'wifi') {
      const address = String(await hostInvoke('share_start', { files: [[name, data]] }))
      if (isLoopback(address)) {
        hostInvoke('share_stop', {}).catch(() => {})
        shareMessage('', t('nonet'))
      } else {
        shareMessage(address, t('wifihelp'))
      }
    } else if (key === 'bt') {
      await hostInvoke('bluetooth_send', { name, data })
      shareMessage('', t('bthelp'))
    } else if (key === 'drive') {
      if (!(await hostInvoke('save_file', { name, data }))) return
      open_(DRIVE_PAGE)
      shareMessage('', t('drivehelp'))
    }
  } catch (e) {
    toast(errorText(e))
  }
}

E.share = () => shareDlg()

addL({
  share: ['Share', 'Partager'],
  fmt: ['File format', 'Format du fichier'],
  wifi: ['Wi-Fi (same network)', 'Wi-Fi (même réseau)'],
  bt: ['Bluetooth', 'Bluetooth'],
  drive: ['Google Drive', 'Google Drive'],
  mail: ['Email', 'E-mail'],
  wifihelp: ['Open this address in your phone’s browser. The phone must be on the same Wi-Fi network as this computer.',
    'Ouvrez cette adresse dans le navigateur de votre téléphone. Le téléphone doit être sur le même réseau Wi-Fi que cet ordinateur.'],
  bthelp: ['The system’s Bluetooth sender opened with the file: choose your phone to send it.',
    'L’envoi Bluetooth du système s’est ouvert avec le fichier : choisissez votre téléphone pour l’envoyer.'],
  drivehelp: ['File saved. Google Drive opened: drop the file into your Drive.',
    'Fichier enregistré. Google Drive est ouvert : déposez-y le fichier.'],
  nonet: ['No network was found: connect this computer to the Wi-Fi network of your phone, then try again.',
    'Aucun réseau trouvé : connectez cet ordinateur au réseau Wi-Fi de votre téléphone, puis réessayez.'],
})

clicks('share', [['[data-sh]', el => share(el.dataset.sh)]])
