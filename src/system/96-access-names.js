// ---- Accessible names and roles ----
// Many controls show only a symbol ("⚙", "✕", "🔎"), which a screen reader reads
// as the symbol's name or not at all: such a control is named by its tooltip,
// or, where it has none or the tooltip stays English (the sidebar's foot), by
// a text of its own here. Names follow the language: render names everything
// again and the observer below follows every title change.

addL({
  a_tour: ['Tutorial', 'Tutoriel'],
  a_theme: ['Theme', 'Thème'],
  a_gear: ['Settings', 'Paramètres'],
  a_about: ['About', 'À propos'],
  a_lang: ['Language: English', 'Langue : français'],
  a_tabs: ['Sections', 'Rubriques'],
  a_cats: ['Categories', 'Catégories'],
  a_delcat: ['Delete key: delete this category', 'Touche Suppr : supprimer cette catégorie'],
  a_due: ['Date and time', 'Date et heure'],
  a_deltask: ['Delete task', 'Supprimer la tâche'],
  a_prevm: ['Previous month', 'Mois précédent'],
  a_nextm: ['Next month', 'Mois suivant'],
  a_prevb: ['Previous book', 'Livre précédent'],
  a_nextb: ['Next book', 'Livre suivant'],
  a_books: ['Books', 'Livres'],
  a_page: ['Page number', 'Numéro de page'],
  a_canvas: ['Drawing area', 'Zone de dessin'],
  a_w25: ['Width: a quarter of the page', 'Largeur : un quart de la page'],
  a_w50: ['Width: half the page', 'Largeur : la moitié de la page'],
  a_w75: ['Width: three quarters of the page', 'Largeur : trois quarts de la page'],
  a_w100: ['Width: the whole page', 'Largeur : toute la page'],
  a_ol: ['Place on the left', 'Placer à gauche'],
  a_oc: ['Place in the middle', 'Placer au milieu'],
  a_or: ['Place on the right', 'Placer à droite'],
  a_hy: ['Highlight in yellow', 'Surligner en jaune'],
  a_hg: ['Highlight in green', 'Surligner en vert'],
  a_hb: ['Highlight in blue', 'Surligner en bleu'],
  a_hr: ['Highlight in red', 'Surligner en rouge'],
  a_fprev: ['Previous match', 'Résultat précédent'],
  a_fnext: ['Next match', 'Résultat suivant'],
  a_cu: ['Copy the username', 'Copier l’identifiant'],
  a_cp: ['Copy the password', 'Copier le mot de passe'],
  a_eye: ['Show or hide the password', 'Afficher ou masquer le mot de passe'],
  a_ed: ['Edit', 'Modifier'],
  a_del: ['Delete', 'Supprimer'],
})

// Names of controls that have no tooltip, or one that is not localised: [selector, text key].
const ACCESS_NAMES = [
  ['.foot [data-e=tour]', 'a_tour'], ['svg.dcan', 'a_canvas'],
  ['#theme', 'a_theme'], ['#gear', 'a_gear'], ['#about', 'a_about'], ['#lang', 'a_lang'],
  ['#nd', 'a_due'], ['#tl [data-dt]', 'a_deltask'],
  ['[data-pm="-1"]', 'a_prevm'], ['[data-pm="1"]', 'a_nextm'],
  ['[data-cfn="-1"]', 'a_prevb'], ['[data-cfn="1"]', 'a_nextb'], ['#vpg', 'a_page'],
  ['[data-fm="-1"]', 'a_fprev'], ['[data-fm="1"]', 'a_fnext'], ['[data-fm=x]', 'close'],
  ['#vlist [data-v=cu]', 'a_cu'], ['#vlist [data-v=cp]', 'a_cp'], ['#vlist [data-v=eye]', 'a_eye'],
  ['#vlist [data-v=ed]', 'a_ed'], ['#vlist [data-v=del]', 'a_del'], ['[data-hx]', 'a_del'], ['[data-bx]', 'a_del'],
  ['#ob [data-o="25"]', 'a_w25'], ['#ob [data-o="50"]', 'a_w50'], ['#ob [data-o="75"]', 'a_w75'],
  ['#ob [data-o="100"]', 'a_w100'], ['#ob [data-o=l]', 'a_ol'], ['#ob [data-o=c]', 'a_oc'],
  ['#ob [data-o=r]', 'a_or'], ['#ob [data-o=d]', 'a_del'],
  ['[data-hc=y]', 'a_hy'], ['[data-hc=g]', 'a_hg'], ['[data-hc=b]', 'a_hb'], ['[data-hc=r]', 'a_hr'],
]
// The tabs and the panels they show.
const TAB_PANELS = { notes: '#notes', tasks: '#tasks', lib: '#lib', vault: '#vault' }
const CONTROLS = 'button, select, input, textarea'
// A text with a word in it names its control; a symbol or two does not.
const WORDY = /\p{L}{3}/u

// Controls named from ACCESS_NAMES: their tooltip does not name them.
const ACCESS_NAMED = new WeakSet()
const ours = el => !NOTE_SURFACE.contains(el)
const attr = (el, name, value) => {
  if (value === null) el.removeAttribute(name)
  else if (el.getAttribute(name) !== value) el.setAttribute(name, value)
}

// A control named by its tooltip, unless its own text says more than a symbol.
function nameByTip(el) {
  const tip = el.getAttribute('title')
  if (!tip || !ours(el) || ACCESS_NAMED.has(el)) return
  const shown = el.matches('button') ? el.textContent.trim() : ''
  if (WORDY.test(shown)) {
    // Its text has grown words since ("🌐" became "🌐 EN (auto)"): the text names it now.
    if (el.getAttribute('aria-label')?.endsWith(tip)) el.removeAttribute('aria-label')
    return
  }
  nameAs(el, tip)
}

// Letters a control shows ("A+", "H1", "EN") stay first in its name, as speech input says them.
function nameAs(el, text) {
  const shown = el.matches('button') ? el.textContent.trim() : ''
  const said = nameWords(shown) && !(' ' + nameWords(text) + ' ').includes(' ' + nameWords(shown) + ' ')
  attr(el, 'aria-label', said ? shown + ' ' + text : text)
}
const nameWords = s => s.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, ' ').trim()

// A field without a label of its own is named by the text that asks for it:
// the dialog's question, or the heading above it.
function nameField(el, labelled) {
  if (!ours(el) || el.type === 'hidden' || labelled.has(el) || el.hasAttribute('aria-label') ||
    el.hasAttribute('aria-labelledby') || el.title || el.placeholder) return
  const box = el.closest('dialog, #lock')
  if (!box) return
  const prev = el.previousElementSibling
  const ask = prev?.matches('p, h1, h2, h3') ? prev : box.querySelector('h1, h2, h3') || box.querySelector('p')
  if (ask) attr(el, 'aria-labelledby', idOf(ask))
}

let accessIds = 0
function idOf(el) {
  if (!el.id) el.id = 'a11y-' + ++accessIds
  return el.id
}

// A dialog is named by its heading, or its first paragraph when it only asks.
function nameDialog(d) {
  if (d.hasAttribute('aria-label')) return
  const head = d.querySelector('h1, h2, h3') || d.querySelector('p')
  attr(d, 'aria-labelledby', head ? idOf(head) : null)
}

function nameAll(root) {
  for (const [sel, key] of ACCESS_NAMES) {
    for (const el of root.querySelectorAll(sel)) {
      if (!ours(el)) continue
      ACCESS_NAMED.add(el)
      nameAs(el, t(key))
    }
  }
  for (const el of root.querySelectorAll('[title]')) if (el.matches(CONTROLS)) nameByTip(el)
  // Read once: each field's own `labels` walks the whole page, and a chart grid has thousands of fields.
  const labelled = new Set([...document.querySelectorAll('label')].map(l => l.control).filter(Boolean))
  for (const el of root.querySelectorAll('input, select, textarea')) nameField(el, labelled)
  for (const d of root.querySelectorAll('dialog')) nameDialog(d)
  for (const el of root.querySelectorAll('input[data-td]')) {
    attr(el, 'aria-label', el.parentElement?.querySelector('span')?.textContent || null)
  }
  // A day of the month picks that day for the next task; a mark or a search
  // result of the reader goes there (a mark's own buttons stay beside its text).
  for (const el of root.querySelectorAll('#tl .dy[data-day]')) attr(el, 'aria-description', dayHeading(el.dataset.day))
  for (const el of root.querySelectorAll('#tl .dy[data-day], .vmk[data-sj], .vmk[data-hj] > span, .vmk[data-bj] > span')) {
    attr(el, 'role', 'button')
    attr(el, 'tabindex', '0')
  }
}

// The tabs, the notes list and the shelf say what they are.
function roles() {
  const nav = $('aside nav')
  attr(nav, 'role', 'tablist')
  attr(nav, 'aria-orientation', 'vertical')
  attr(nav, 'aria-label', t('a_tabs'))
  for (const b of nav.querySelectorAll('[data-tab]')) {
    const on = b.dataset.tab === tab
    const panel = $(TAB_PANELS[b.dataset.tab])
    attr(b, 'role', 'tab')
    attr(b, 'id', 'tab-' + b.dataset.tab)
    attr(b, 'aria-label', t(b.dataset.tab))
    attr(b, 'aria-selected', String(on))
    attr(b, 'tabindex', on ? '0' : '-1')
    // The panels stay the page's main landmarks.
    attr(b, 'aria-controls', panel.id)
  }
  const cats = $('#cats')
  attr(cats, 'role', 'group')
  attr(cats, 'aria-label', t('a_cats'))
  for (const b of cats.querySelectorAll('[data-cat]')) {
    const del = b.querySelector('[data-dc]')
    attr(b, 'aria-pressed', String(b.classList.contains('on')))
    if (!del) continue
    attr(del, 'aria-hidden', 'true')
    attr(b, 'aria-label', b.firstChild.textContent.trim())
    attr(b, 'aria-keyshortcuts', 'Delete')
    attr(b, 'aria-description', t('a_delcat'))
  }
  // Toasts are said when they appear; the lock screen is a modal dialog over an inert page.
  attr($('#toast'), 'role', 'status')
  const lock = $('#lock')
  if (lock) {
    attr(lock, 'role', 'dialog')
    attr(lock, 'aria-modal', 'true')
    const head = lock.querySelector('h1')
    if (head) attr(lock, 'aria-labelledby', idOf(head))
  }
  listRoles()
  shelfRoles()
}

// The notes list is a list box: one item in the Tab order (the open note, else
// the first), the arrow keys move between items and Enter opens one.
function listRoles() {
  const box = $('#items')
  attr(box, 'role', 'listbox')
  attr(box, 'aria-label', t('notes'))
  const items = box.children
  const focused = document.activeElement?.closest?.('#items .it')
  const stop = focused || box.querySelector('.it.on') || items[0]
  for (const it of items) {
    attr(it, 'role', 'option')
    attr(it, 'aria-selected', String(it.classList.contains('on')))
    attr(it, 'tabindex', it === stop ? '0' : '-1')
  }
}

// The cover flow is a list box of covers, the one in the middle selected; the
// list view's rows are groups named by their book, each one a Tab stop.
function shelfRoles() {
  const flow = $shelf.querySelector('.cfs')
  if (flow) {
    attr(flow, 'role', 'listbox')
    attr(flow, 'aria-label', t('a_books'))
    attr(flow, 'aria-orientation', 'horizontal')
    const books = db.lib?.books || []
    for (const it of flow.children) {
      const i = +it.dataset.ci
      attr(it, 'role', 'option')
      attr(it, 'aria-label', String(books[i]?.name ?? ''))
      attr(it, 'aria-selected', String(i === ci))
      attr(it, 'tabindex', i === ci ? '0' : '-1')
    }
  }
  for (const row of $shelf.querySelectorAll('.lrow')) {
    attr(row, 'role', 'group')
    attr(row, 'tabindex', '0')
    attr(row, 'aria-label', row.querySelector('.lmain b')?.textContent || '')
  }
}

extend('render', base => function () {
  base()
  roles()
  nameAll(document)
})

extend('list', base => function () {
  base()
  listRoles()
})

// Whatever is drawn later (dialogs, the reader's bars, the month) is named as it appears.
let accessQueued = false
const accessWatch = new MutationObserver(recs => {
  for (const r of recs) {
    // The reader's text layer is thousands of spans and no control.
    if (!ours(r.target) || r.target.closest?.('.textLayer')) continue
    if (r.type === 'attributes') {
      if (r.target.matches(CONTROLS)) nameByTip(r.target)
      continue
    }
    // New text alone (the meta line at each keystroke) brings no control: a control's own text renames it.
    if (![...r.addedNodes].some(n => n.nodeType === Node.ELEMENT_NODE)) {
      const c = r.target.closest?.(CONTROLS)
      if (c) nameByTip(c)
      continue
    }
    if (!accessQueued) {
      accessQueued = true
      queueMicrotask(() => {
        accessQueued = false
        roles()
        nameAll(document)
      })
    }
    return
  }
})
accessWatch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] })
