// ---- The highlights panel: search field and results, highlights, bookmarks; jumping ----

addL({
  hl_all: ['All highlights → note', 'Tous les surlignages → note'],
  hl_h: ['Highlights', 'Surlignages'],
  bm_h: ['Bookmarks', 'Signets'],
  s_ph: ['Search…', 'Rechercher…'],
  hlnone: ['Select text, then pick a color to highlight it.',
    'Sélectionnez du texte puis choisissez une couleur pour le surligner.'],
})

const HL_SHOWN = 160
const JUMP_DELAY = 60
const JUMP_MARGIN = 80

const byUnitTime = (a, b) => a.u - b.u || a.ts - b.ts

// A row of the panel: "page n" in small type, then the text, then buttons.
function markRow(data, pg, text, buttons) {
  const row = bkEl('div', 'vmk')
  Object.assign(row.dataset, data)
  row.append(bkEl('small', '', t('pages') + ' ' + pg), bkEl('span', '', text), ...buttons)
  return row
}

function panelButton(label, data, tip) {
  const b = bkEl('button', '', label)
  Object.assign(b.dataset, data)
  if (tip) b.title = t(tip)
  return b
}

function panel(mode) {
  if (!rd) return
  if (mode) rd.panel = mode
  if (!rd.panel) return
  const side = vq('#vside')
  side.hidden = false
  vq('[data-v=panel]')?.classList.add('on')
  const field = bkEl('input')
  field.id = 'vbq'
  field.type = 'search'
  field.placeholder = t('s_ph')
  field.value = rd.query
  field.addEventListener('keydown', ev => {
    if (ev.key !== 'Enter') return
    ev.preventDefault()
    search(field.value)
  })
  const results = bkEl('div', 'vres')
  results.append(...rd.results.map(resultRow))
  const parts = [field, results, bkEl('h4', '', t('hl_h'))]
  const hls = hlList().sort(byUnitTime)
  if (hls.length) {
    for (const h of hls) {
      parts.push(markRow({ hj: h.id }, h.pg, [...h.t].slice(0, HL_SHOWN).join(''),
        [panelButton('📝', { hn: h.id }, 'h_note'), panelButton('✕', { hx: h.id })]))
    }
    parts.push(panelButton(t('hl_all'), { hall: '' }))
  } else {
    parts.push(bkEl('small', '', t('hlnone')))
  }
  parts.push(bkEl('h4', '', t('bm_h')))
  for (const m of bmList().sort((a, b) => a.pg - b.pg)) {
    parts.push(markRow({ bj: m.u }, m.pg, typeof m.l === 'string' ? m.l : '', [panelButton('✕', { bx: m.id })]))
  }
  side.replaceChildren(...parts)
}

// The panel button: hides a shown panel, or shows it with the marks.
function panelToggle() {
  const side = rd && vq('#vside')
  if (!side) return
  if (!side.hidden) {
    side.hidden = true
    vq('[data-v=panel]').classList.remove('on')
    return
  }
  panel('m')
}

function searchOpen() {
  panel('s')
  const f = vq('#vbq')
  if (f) {
    f.focus()
    f.select()
  }
}

async function jump(u, id) {
  const r = rd
  if (!r || !Number.isInteger(u)) return
  if (u !== r.unit) {
    if (r.kind === 'pdf') {
      if (u < 1 || u > r.count) return
      r.unit = u
      await drawPdf()
    } else {
      if (u < 0 || u >= r.count) return
      await showCh(u)
    }
    if (rd !== r || r.unit !== u) return
  }
  if (!id) return
  await new Promise(res => setTimeout(res, JUMP_DELAY))
  if (rd !== r || r.unit !== u) return
  if (r.kind === 'rf') {
    vq('#vsec mark[data-h="' + CSS.escape(id) + '"]')?.scrollIntoView({ block: 'center' })
    return
  }
  const h = hlList().find(x => x.id === id)
  if (!h || !h.r) return
  const y = turnRect(h.r[0], r.rot)[1]
  vq('#vpage').scrollTop = y * vq('#vwrap').offsetHeight - JUMP_MARGIN
}

async function resultJump(u) {
  if (!rd) return
  if (u !== rd.unit) return jump(u)
  markQ()
}

const hlById = id => hlList().find(h => h.id === id)
