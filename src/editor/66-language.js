// The note's spell-check language: detected from its last words, or chosen by
// hand per note (`lm`). The host is asked to check spelling in it too, since
// WebKitGTK checks per web context and ignores the lang attribute.

// Frequent short words of each language, in the order that wins a tie.
const SW = {
  en: new Set('the and of to in is that it for was with as on be at by this have from are not but you they his her she which or had we their been has will would there what about when who can were so if'.split(' ')),
  fr: new Set('le la les de des du et est en un une que qui dans pour pas sur au avec ce il elle nous vous sont mais ou par plus se son sa ses été être avoir fait comme tout aux ne'.split(' ')),
  es: new Set('el la los las de del y es en un una que por con para no se su al lo como más pero sus le ha me si sin sobre este ya entre cuando todo'.split(' ')),
  de: new Set('der die das und ist nicht ein eine zu den mit von sie ich auf für es im dem auch sich als wie wir aber oder wenn nur noch'.split(' ')),
  pt: new Set('o a os as de do da em um uma que para com não se por mais mas como foi ao ele das seu sua ou quando muito nos já eu também'.split(' ')),
  it: new Set('il lo la le di del della e è in un una che per con non si come più ma sono ha anche questo gli dei delle ho se'.split(' ')),
}
const LGS = ['auto', 'en', 'fr', 'es', 'de', 'pt', 'it']
// Letters a-z and à-ÿ without ÷, and the straight apostrophe.
const WORD_RE = /[a-z\u00e0-\u00f6\u00f8-\u00ff']+/g
const DETECT_WORDS = 150
const DETECT_MIN = 6
const DETECT_HITS = 3
const LANG_DELAY = 700
// Text that is not the note's prose: formulas and drawings.
const NOT_PROSE = 'svg, style, script, .mf, .katex'

let langTimer = 0
let spellSent = null
// The spell-checking languages the host reported last (null before any answer).
let spellNow = null

// The last DETECT_WORDS words of `text`: read from its end, in growing pieces.
function lastWords(text) {
  for (let size = 2048; ; size *= 4) {
    const from = Math.max(0, text.length - size)
    const words = text.slice(from).toLowerCase().match(WORD_RE) || []
    // The first word of a piece may be cut; with more words than needed it is dropped.
    if (from === 0 || words.length > DETECT_WORDS) return words.slice(-DETECT_WORDS)
  }
}

function detect(text) {
  const words = lastWords(String(text || ''))
  if (words.length < DETECT_MIN) return null
  let best = null
  let most = 0
  for (const [code, list] of Object.entries(SW)) {
    let k = 0
    for (const w of words) if (list.has(w)) k++
    if (k > most) {
      most = k
      best = code
    }
  }
  return most >= DETECT_HITS ? best : null
}

// The end of the text under `root`, enough for DETECT_WORDS words: blocks
// are kept apart as lines, and a long note is never read whole.
function tailText(root) {
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  let n = walk.lastChild()
  const parts = []
  let size = 0
  let want = 2048
  let block = null
  while (n) {
    const el = n.parentElement
    if (el && !el.closest(NOT_PROSE)) {
      const b = el.closest('p, div, li, h1, h2, h3, h4, h5, h6, pre, blockquote, td, th') || root
      if (block && b !== block) parts.push('\n')
      block = b
      parts.push(n.data)
      size += n.data.length
    }
    n = walk.previousNode()
    if (size >= want) {
      if (lastWords(parts.slice().reverse().join('')).length >= DETECT_WORDS) break
      want *= 2
    }
  }
  return parts.reverse().join('')
}

// A manual language outside the cycle counts as none.
function manualLang(n) {
  return n && typeof n.lm === 'string' && n.lm !== 'auto' && LGS.includes(n.lm) ? n.lm : ''
}

function langSet(code) {
  if ($ed.lang !== code) {
    $ed.lang = code
    $ed.spellcheck = false
    setTimeout(() => { $ed.spellcheck = true }, 30)
  }
  if (code !== spellSent) {
    spellSent = code
    // A missing dictionary or host changes nothing on screen.
    if (TR) {
      Promise.resolve().then(() => TR.invoke('spell_languages', { codes: [code] }))
        .then(r => { if (Array.isArray(r)) spellNow = r }, () => {})
    }
  }
  $('#lgc').textContent = '🌐 ' + String(code).toUpperCase() + (manualLang(cur_()) ? '' : ' (' + t('auto') + ')')
}

function langAuto(forced) {
  const n = cur_()
  if (!n) return langSet(db.lang)
  const m = manualLang(n)
  if (m) return langSet(m)
  const found = detect(tailText($ed))
  if (found) langSet(found)
  else if (forced) langSet(db.lang)
}

function langNext() {
  const n = cur_()
  if (!n) return
  const i = LGS.indexOf(manualLang(n) || 'auto')
  const next = LGS[(i + 1) % LGS.length]
  n.lm = next === 'auto' ? '' : next
  save()
  langAuto(true)
}

E.lang = () => langNext()

extend('open', base => function (id) {
  base(id)
  langAuto(true)
})

$ed.addEventListener('input', () => {
  clearTimeout(langTimer)
  langTimer = setTimeout(() => langAuto(false), LANG_DELAY)
})
