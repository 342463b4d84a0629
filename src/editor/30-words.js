// The word counter of the open note.

let wcTimer = 0

function wordCount() {
  const s = $ed.innerText.trim()
  return s ? s.split(/\s+/).length : 0
}

function showWords() {
  $('#wc').textContent = cur_() ? wordCount() + ' ' + t('words') : ''
}

// Measuring the visible text lays the page out: on a long note it waits for a pause in typing.
function wcLater() {
  clearTimeout(wcTimer)
  if ($ed.textContent.length < 50000) showWords()
  else wcTimer = setTimeout(showWords, 300)
}
