// Links: the link prompt and link clicks inside a note.

// An address without a scheme is taken as a web address (or a mail address when it has an @).
function linkHref(s) {
  s = s.trim()
  if (!s) return ''
  if (!/^[a-z][a-z0-9+.-]*:/i.test(s) || HOST_PORT_RE.test(s)) s = (/^[^\s@/]+@[^\s@/]+\.[^\s@/]+$/.test(s) ? 'mailto:' : 'https://') + s
  return linkUrl(s) ? s : null
}

// The prompt takes the focus: the note's selection is put back before the link is made.
async function linkAsk() {
  const place = takePlace()
  const a = await askText('URL')
  if (!a || !a.trim()) return
  const href = linkHref(a)
  if (!href) return toast(t('badurl'))
  if (backToPlace(place)) x('createLink', href)
}

// A link in a note never navigates the page; it opens outside at once.
function linkClick(a, ev) {
  ev.preventDefault()
  if (a.href) open_(a.href)
}
