// ---- Digit shortcuts on any layout ----
// Keys are compared by what they type. On AZERTY layouts the digit row types
// "&", "é", "\"", "'"… without Shift: such a character counts as its digit only
// on that digit's key, so Ctrl+' on another layout is not Ctrl+4.
const AZERTY_DIGITS = { '&': '1', 'é': '2', '"': '3', "'": '4', '(': '5', '-': '6', 'è': '7', '_': '8', 'ç': '9', 'à': '0' }

// The digit a key press stands for, or null.
function keyDigit(ev) {
  const k = ev.key
  if (/^[0-9]$/.test(k)) return k
  const d = AZERTY_DIGITS[k]
  return d && ev.code === 'Digit' + d ? d : null
}
