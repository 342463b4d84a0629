// Math formulas: the template catalogue TPL, the symbol palette SYM, loading
// KaTeX from the page (`KX`), typesetting (`kr`), the dialog `openMath`, the
// command E.math, and KaTeX's style sheet for notes that hold formulas.
// Extends `open` and `printNote` so stored formulas show typeset.

const KATEX_CSS = 'vendor/katex/katex.min.css'
const KATEX_JS = 'vendor/katex/katex.min.js'
// \rule{5000em}{5000em} would cover the window; a self-referencing macro stops at KaTeX's expansion limit.
const KATEX_MAX_SIZE = 20
const KATEX_MAX_EXPAND = 1000

// Categories in order; a template is [English name, French name, LaTeX, defaults].
const TPL = [
  ['alg', [
    ['Fraction', 'Fraction', '\\frac{@a}{@b}', { a: 'a', b: 'b' }],
    ['Power', 'Puissance', '@x^{@n}', { x: 'x', n: 'n' }],
    ['Square root', 'Racine carrée', '\\sqrt{@x}', { x: 'x' }],
    ['nth root', 'Racine n-ième', '\\sqrt[@n]{@x}', { n: '3', x: 'x' }],
    ['Quadratic formula', 'Formule quadratique', 'x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}', {}],
    ['Absolute value', 'Valeur absolue', '\\left|@x\\right|', { x: 'x' }],
    ['Binomial', 'Binomial', '\\binom{@n}{@k}', { n: 'n', k: 'k' }],
    ['Logarithm', 'Logarithme', '\\log_{@b}\\left(@x\\right)', { b: '10', x: 'x' }],
    ['Equation system', 'Système', '\\begin{cases}@a \\\\ @b\\end{cases}', { a: 'x+y=5', b: 'x-y=1' }],
  ]],
  ['cal', [
    ['Derivative', 'Dérivée', '\\frac{d}{d@x}\\left(@f\\right)', { x: 'x', f: 'x^{2}' }],
    ['Partial derivative', 'Dérivée partielle', '\\frac{\\partial @f}{\\partial @x}', { f: 'f', x: 'x' }],
    ['nth derivative', 'Dérivée n-ième', '\\frac{d^{@n}@f}{d@x^{@n}}', { n: '2', f: 'f', x: 'x' }],
    ['Limit', 'Limite', '\\lim_{@x\\to @a} @f', { x: 'x', a: '0', f: '\\frac{\\sin x}{x}' }],
    ['Indefinite integral', 'Intégrale', '\\int @f\\,d@x', { f: 'x^{2}', x: 'x' }],
    ['Definite integral', 'Intégrale définie', '\\int_{@a}^{@b} @f\\,d@x', { a: '0', b: '1', f: 'x^{2}', x: 'x' }],
    ['Double integral', 'Intégrale double', '\\iint_{D} @f\\,dA', { f: 'f(x,y)' }],
    ['Sum', 'Somme', '\\sum_{@i=@a}^{@n} @f', { i: 'i', a: '1', n: 'n', f: 'i^{2}' }],
    ['Product', 'Produit', '\\prod_{@i=@a}^{@n} @f', { i: 'i', a: '1', n: 'n', f: 'i' }],
    ['Gradient', 'Gradient', '\\nabla @f', { f: 'f' }],
  ]],
  ['trg', [
    ['Sine', 'Sinus', '\\sin\\left(@x\\right)', { x: '\\theta' }],
    ['Cosine', 'Cosinus', '\\cos\\left(@x\\right)', { x: '\\theta' }],
    ['Tangent', 'Tangente', '\\tan\\left(@x\\right)', { x: '\\theta' }],
    ['Pythagorean identity', 'Identité', '\\sin^{2}\\theta+\\cos^{2}\\theta=1', {}],
    ['Law of cosines', 'Al-Kashi', 'c^{2}=a^{2}+b^{2}-2ab\\cos C', {}],
  ]],
  ['geo', [
    ['Pythagoras', 'Pythagore', '@a^{2}+@b^{2}=@c^{2}', { a: 'a', b: 'b', c: 'c' }],
    ['Circle area', 'Aire du cercle', 'A=\\pi @r^{2}', { r: 'r' }],
    ['Sphere volume', 'Volume sphère', 'V=\\frac{4}{3}\\pi @r^{3}', { r: 'r' }],
    ['Distance', 'Distance', 'd=\\sqrt{(x_2-x_1)^2+(y_2-y_1)^2}', {}],
  ]],
  ['sta', [
    ['Mean', 'Moyenne', '\\bar{x}=\\frac{1}{n}\\sum_{i=1}^{n}x_i', {}],
    ['Std deviation', 'Écart-type', '\\sigma=\\sqrt{\\frac{1}{n}\\sum_{i=1}^{n}(x_i-\\mu)^2}', {}],
    ['Conditional probability', 'Probabilité cond.', 'P(@A\\mid @B)=\\frac{P(@A\\cap @B)}{P(@B)}', { A: 'A', B: 'B' }],
    ['Bayes', 'Bayes', 'P(A\\mid B)=\\frac{P(B\\mid A)P(A)}{P(B)}', {}],
    ['Normal distribution', 'Loi normale', 'f(x)=\\frac{1}{\\sigma\\sqrt{2\\pi}}e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}', {}],
    ['Expected value', 'Espérance', 'E[@X]=\\sum_{i} x_i\\,p_i', { X: 'X' }],
  ]],
  ['lin', [
    ['Matrix 2×2', 'Matrice 2×2', '\\begin{pmatrix}@a & @b \\\\ @c & @d\\end{pmatrix}', { a: 'a', b: 'b', c: 'c', d: 'd' }],
    ['Matrix 3×3', 'Matrice 3×3', '\\begin{pmatrix}@a & @b & @c \\\\ @d & @e & @f \\\\ @g & @h & @i\\end{pmatrix}',
      { a: '1', b: '0', c: '0', d: '0', e: '1', f: '0', g: '0', h: '0', i: '1' }],
    ['Determinant', 'Déterminant', '\\begin{vmatrix}@a & @b \\\\ @c & @d\\end{vmatrix}', { a: 'a', b: 'b', c: 'c', d: 'd' }],
    ['Vector', 'Vecteur', '\\vec{@v}=\\begin{pmatrix}@x \\\\ @y \\\\ @z\\end{pmatrix}', { v: 'v', x: 'x', y: 'y', z: 'z' }],
    ['Transpose', 'Transposée', '@A^{T}', { A: 'A' }],
    ['Inverse', 'Inverse', '@A^{-1}', { A: 'A' }],
  ]],
  ['log', [
    ['For all', 'Pour tout', '\\forall @x \\in @S', { x: 'x', S: '\\mathbb{R}' }],
    ['Exists', 'Il existe', '\\exists @x \\in @S : @p', { x: 'x', S: '\\mathbb{N}', p: 'x>0' }],
    ['Implication', 'Implication', '@p \\Rightarrow @q', { p: 'p', q: 'q' }],
    ['Union / intersection', 'Union / intersection', '@A\\cup @B,\\quad @A\\cap @B', { A: 'A', B: 'B' }],
    ['Subset', 'Inclusion', '@A\\subseteq @B', { A: 'A', B: 'B' }],
  ]],
  ['phy', [
    ['Mass–energy', 'Masse-énergie', 'E=mc^{2}', {}],
    ['Newton 2', 'Newton 2', '\\vec{F}=m\\vec{a}', {}],
    ['Schrödinger', 'Schrödinger', 'i\\hbar\\frac{\\partial}{\\partial t}\\Psi=\\hat{H}\\Psi', {}],
    ['Ohm', 'Ohm', 'U=R\\,I', {}],
    ['Kinetic energy', 'Énergie cinétique', 'E_c=\\frac{1}{2}mv^{2}', {}],
  ]],
]

const SYM = [['α', '\\alpha'], ['β', '\\beta'], ['γ', '\\gamma'], ['δ', '\\delta'], ['ε', '\\varepsilon'], ['θ', '\\theta'],
  ['λ', '\\lambda'], ['μ', '\\mu'], ['π', '\\pi'], ['σ', '\\sigma'], ['φ', '\\varphi'], ['ω', '\\omega'], ['Δ', '\\Delta'],
  ['Σ', '\\Sigma'], ['Ω', '\\Omega'], ['±', '\\pm'], ['×', '\\times'], ['÷', '\\div'], ['≤', '\\leq'], ['≥', '\\geq'],
  ['≠', '\\neq'], ['≈', '\\approx'], ['∞', '\\infty'], ['∈', '\\in'], ['∉', '\\notin'], ['⊂', '\\subset'], ['∪', '\\cup'],
  ['∩', '\\cap'], ['→', '\\to'], ['⇒', '\\Rightarrow'], ['⇔', '\\Leftrightarrow'], ['∀', '\\forall'], ['∃', '\\exists'],
  ['∂', '\\partial'], ['∇', '\\nabla'], ['√', '\\sqrt{}'], ['∫', '\\int'], ['∑', '\\sum'], ['∏', '\\prod'],
  ['ℝ', '\\mathbb{R}'], ['ℕ', '\\mathbb{N}']]

const PLACEHOLDER_RE = /@([A-Za-z0-9_]+)/g

// The formula dialog's state while it is open, or null.
let mth = null
// Loads in progress or done: the style sheet alone (notes, printing) and the library.
let kxCss = null
let kxJs = null

// Library loading

function loadAsset(make) {
  return new Promise((resolve, reject) => {
    const el = make()
    el.onload = () => resolve()
    // Removed, so that the next opening tries again.
    el.onerror = () => { el.remove(); reject(new Error('cannot load ' + (el.src || el.href))) }
    document.head.append(el)
  })
}

function kxStyle() {
  if (!kxCss) {
    kxCss = loadAsset(() => Object.assign(document.createElement('link'), { rel: 'stylesheet', href: KATEX_CSS }))
    kxCss.catch(() => { kxCss = null })
  }
  return kxCss
}

function KX() {
  if (window.katex) return kxStyle()
  if (!kxJs) {
    kxJs = Promise.all([kxStyle(), loadAsset(() => Object.assign(document.createElement('script'), { src: KATEX_JS }))])
    kxJs.catch(() => { kxJs = null })
  }
  return kxJs
}

// Typesetting: never throws; any failure shows as KaTeX's own error form.
function kr(src, disp) {
  try {
    return katex.renderToString(src, { displayMode: !!disp, throwOnError: false, output: 'html', strict: 'ignore',
      trust: false, maxSize: KATEX_MAX_SIZE, maxExpand: KATEX_MAX_EXPAND })
  } catch (e) {
    return `<span class="katex-error" title="${esc(String(e && e.message || e))}" style="color:#cc0000">${esc(src)}</span>`
  }
}

// Templates

function placeholders(tex) {
  return [...new Set([...tex.matchAll(PLACEHOLDER_RE)].map(m => m[1]))]
}

// One pass with a function: "$&" in a value stays as typed, and values are never scanned again.
function fillTpl(tex, vals) {
  return tex.replace(PLACEHOLDER_RE, (m, name) => Object.hasOwn(vals, name) ? String(vals[name]) : name)
}

const tplName = tp => db.lang === 'fr' ? tp[1] : tp[0]

// Dialog

function mathHtml() {
  const cats = TPL.map(([k]) => `<button data-mc="${k}">${esc(t('ca_' + k))}</button>`).join('')
  const syms = SYM.map(([c, tex], i) => `<button data-ms="${i}" title="${esc(tex)}">${c}</button>`).join('')
  return `<h2>${esc(t('m_title'))}</h2><div class="drow">${cats}</div><div class="mtpl"></div>` +
    '<div class="drow mfld"></div>' +
    `<label>${esc(t('m_adv'))}<textarea data-mx rows="2" spellcheck="false" autocomplete="off" autocorrect="off" autocapitalize="off"></textarea></label>` +
    `<div class="drow"><b>${esc(t('m_sym'))}</b>${syms}</div>` +
    `<label><input type="checkbox" data-md> ${esc(t('m_disp'))}</label>` +
    `<div><b>${esc(t('m_prev'))}</b></div><div class="mprev"></div>` +
    `<div class="sg"><button class="pri" data-ma="insert">${esc(t('insert'))}</button>` +
    `<button data-ma="cancel">${esc(t('cancel'))}</button></div>`
}

const mq = sel => $md.querySelector(sel)

// Opens the formula dialog, for a new formula or to re-edit `el`.
async function openMath(el) {
  try {
    await KX()
  } catch {
    toast('KaTeX missing: ' + t('m_kx'))
    return
  }
  modal(mathHtml(), () => { mth = null })
  mth = { cat: 'alg', tpl: null, vals: {}, el: el || null }
  mq('[data-mx]').addEventListener('input', () => mathPreview())
  mq('[data-md]').addEventListener('change', () => mathPreview())
  mathCat('alg')
  if (el) {
    mq('[data-mx]').value = el.dataset.tex || ''
    mq('[data-md]').checked = el.classList.contains('mfd')
    mathPreview()
  } else {
    pickTpl(0)
  }
}

function mathCat(k) {
  mth.cat = k
  for (const b of $md.querySelectorAll('[data-mc]')) b.classList.toggle('on', b.dataset.mc === k)
  const list = TPL.find(c => c[0] === k)[1]
  mq('.mtpl').innerHTML = list.map((tp, i) =>
    `<button data-mt="${i}" title="${esc(tplName(tp))}">${kr(fillTpl(tp[2], tp[3]), false)}</button>`).join('')
}

function pickTpl(i) {
  const tp = TPL.find(c => c[0] === mth.cat)[1][i]
  if (!tp) return
  mth.tpl = tp
  mth.vals = { ...tp[3] }
  const row = mq('.mfld')
  row.innerHTML = placeholders(tp[2]).map(n => `<label>${esc(n)} <input data-mf="${esc(n)}"></label>`).join('')
  for (const input of row.querySelectorAll('[data-mf]')) {
    const n = input.dataset.mf
    input.value = Object.hasOwn(mth.vals, n) ? mth.vals[n] : ''
    input.addEventListener('input', () => {
      mth.vals[n] = input.value
      mathCompose()
    })
  }
  mathCompose()
}

function mathCompose() {
  mq('[data-mx]').value = fillTpl(mth.tpl[2], mth.vals)
  mathPreview()
}

function mathPreview() {
  const src = mq('[data-mx]').value
  mq('.mprev').innerHTML = src.trim() ? kr(src, mq('[data-md]').checked) : ''
}

function mathSymbol(i) {
  const box = mq('[data-mx]')
  box.setRangeText(SYM[i][1], box.selectionStart, box.selectionEnd, 'end')
  box.focus()
  mathPreview()
}

function formulaHtml(src, disp) {
  const tag = disp ? 'div' : 'span'
  return `<${tag} class="mf${disp ? ' mfd' : ''}" data-tex="${figAttr(src)}" contenteditable="false">${kr(src, disp)}</${tag}>`
}

function mathInsert() {
  const src = mq('[data-mx]').value.trim()
  if (!src) return
  const disp = mq('[data-md]').checked
  const el = mth.el
  if (!writeTarget(el)) {
    closeModal()
    return
  }
  const html = formulaHtml(src, disp)
  closeModal()
  if (el) {
    el.insertAdjacentHTML('afterend', html)
    el.remove()
    touch()
    return
  }
  // At the caret the user left; with none in this note, at its end.
  if (!restoreCaret()) getSelection().collapse($ed, $ed.childNodes.length)
  x('insertHTML', html + (disp ? '<p><br></p>' : '&nbsp;'))
}

const MATH_ACTS = { insert: () => mathInsert(), cancel: () => closeModal() }

addL({
  m_title: ['Math formula', 'Formule mathématique'],
  m_adv: ['LaTeX (optional, advanced)', 'LaTeX (optionnel, avancé)'],
  m_disp: ['Centered on its own line', 'Centrée sur sa propre ligne'],
  m_sym: ['Symbols', 'Symboles'],
  m_prev: ['Preview', 'Aperçu'],
  m_kx: ['the formula files (vendor/katex) could not be loaded; reinstalling Plumo restores them.',
    'les fichiers des formules (vendor/katex) n’ont pas pu être chargés ; réinstaller Plumo les rétablit.'],
  ca_alg: ['Algebra', 'Algèbre'],
  ca_cal: ['Calculus', 'Analyse'],
  ca_trg: ['Trigonometry', 'Trigonométrie'],
  ca_geo: ['Geometry', 'Géométrie'],
  ca_sta: ['Statistics', 'Statistiques'],
  ca_lin: ['Linear algebra', 'Algèbre linéaire'],
  ca_log: ['Logic & sets', 'Logique & ensembles'],
  ca_phy: ['Physics', 'Physique'],
})

// A note opened after a new start shows its stored formulas typeset: they need the style sheet.
extend('open', base => function (id) {
  base(id)
  if ($ed.querySelector('.mf')) kxStyle().catch(() => {})
})
extend('printNote', base => function () {
  if (!$ed.querySelector('.mf')) return base()
  return kxStyle().then(() => base(), () => base())
})

E.math = () => openMath()
REOPEN.math = el => openMath(el)

clicks('math', [
  ['#md [data-mc]', el => { if (mth) mathCat(el.dataset.mc) }],
  ['#md [data-mt]', el => { if (mth) pickTpl(+el.dataset.mt) }],
  ['#md [data-ms]', el => { if (mth) mathSymbol(+el.dataset.ms) }],
  ['#md [data-ma]', el => { if (mth) MATH_ACTS[el.dataset.ma]?.() }],
])
