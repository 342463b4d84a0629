// ---- Dialogs of the lock and the backups ----

// A modal dialog: `wire(d)` attaches handlers before it shows; resolves with
// the dialog's return value once it closes (it is then removed).
function mkdlg(html, wire) {
  return new Promise(resolve => {
    const d = document.createElement('dialog')
    d.className = 'sec'
    d.innerHTML = html
    d.addEventListener('close', () => { d.remove(); resolve(d.returnValue) })
    document.body.append(d)
    if (wire) wire(d)
    d.showModal()
  })
}

function secretField(pin, extra = '') {
  return `<input type="password" class="wide" autocomplete="off" spellcheck="false"` +
    (pin ? ' inputmode="numeric" maxlength="5"' : '') + extra + '>'
}

function okCancel() {
  return `<div class="sg"><button class="pri" value="ok">${esc(t('ok'))}</button>` +
    `<button value="" formnovalidate>${esc(t('cancel'))}</button></div>`
}

// Buttons close with their value; Enter in a field counts as OK.
function wireOkCancel(d) {
  for (const b of d.querySelectorAll('button[value]')) b.addEventListener('click', () => d.close(b.value))
  for (const f of d.querySelectorAll('input')) {
    f.addEventListener('keydown', ev => {
      if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); d.close('ok') }
    })
  }
}

// Resolves with the typed text (possibly empty), or undefined when cancelled.
async function secretDlg(msg, pin) {
  let field
  const r = await mkdlg(`<p>${esc(msg)}</p>${secretField(pin)}${okCancel()}`, d => {
    field = d.querySelector('input')
    d.returnValue = ''
    wireOkCancel(d)
    setTimeout(() => field.focus())
  })
  return r === 'ok' ? field.value : undefined
}
