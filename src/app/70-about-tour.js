// ---- About box ----

function about() {
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2>Plumo</h2>` +
    `<p data-about>v${VER} — ${esc(t('by'))} <a href="${esc(MAKER.site)}">${esc(MAKER.name)}</a></p>` +
    `<p>${esc(t('tt'))}</p>` +
    `<p><button class="pri" data-url="${esc(MAKER.donate)}">☕ ${esc(t('donate'))}</button></p>` +
    `<button data-close>${esc(t('close'))}</button>`
  d.querySelector('a').addEventListener('click', ev => { ev.preventDefault(); open_(MAKER.site) })
  d.querySelector('[data-url]').addEventListener('click', () => open_(MAKER.donate))
  d.querySelector('[data-close]').addEventListener('click', () => d.close())
  if (!d.open) d.showModal()
  setTimeout(() => addStartOption(d), 50)
}

function addStartOption(d) {
  // The dialog may have been closed or refilled in the meantime.
  if (!d.open || !d.querySelector('[data-about]') || d.querySelector('[data-start]')) return
  const p = document.createElement('p')
  p.innerHTML = `<label><input type="checkbox" data-start> ${esc(t('start'))}</label>`
  const box = p.querySelector('input')
  d.append(p)
  if (TR && TR.autostart) {
    Promise.resolve().then(() => TR.autostart.isEnabled()).then(on => { box.checked = !!on }, () => {})
  }
  box.addEventListener('change', () => {
    const on = box.checked
    Promise.resolve().then(() => {
      if (!TR || !TR.autostart) throw new Error(t('nohost'))
      return on ? TR.autostart.enable() : TR.autostart.disable()
    }).catch(e => { box.checked = !on; toast(errorText(e)) })
  })
}

// ---- Tutorial ----

function tour(i = 0) {
  const steps = t('steps')
  const last = i >= steps.length - 1
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2></h2><p></p><div class="sg"><button data-skip>${esc(t('skip'))}</button>` +
    `<button class="pri" data-go>${esc(t(last ? 'done' : 'next'))}</button></div>` +
    `<small>${i + 1}/${steps.length}</small>`
  d.querySelector('h2').textContent = steps[i][0]
  d.querySelector('p').textContent = steps[i][1]
  d.querySelector('[data-skip]').addEventListener('click', () => d.close())
  d.querySelector('[data-go]').addEventListener('click', () => last ? d.close() : tour(i + 1))
  if (!d.open) d.showModal()
  db.tour = 1
  save()
}
