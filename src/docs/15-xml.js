// ---- Outside XML ----
// Books and workbooks come from anywhere, and WebKitGTK's XML parser expands
// internal entities: a kilobyte of nested declarations grows to tens of
// millions of characters and holds the window for seconds, or for good. None of
// the files we read needs entities of its own, so a document type with an
// internal subset, or any entity declaration, is refused before parsing.

class XmlRefused extends Error {
  constructor() {
    super('XML that declares entities is refused')
    this.name = 'XmlRefused'
  }
}

// Whether `text` declares entities or holds a document type with an internal subset.
function declaresEntities(text) {
  text = String(text)
  if (/<!ENTITY/i.test(text)) return true
  const at = text.search(/<!DOCTYPE/i)
  if (at < 0) return false
  // A second document type is not well-formed anyway; refusing it keeps the scan linear.
  if (text.slice(at + 9).search(/<!DOCTYPE/i) >= 0) return true
  for (let i = at + 9; i < text.length; i++) {
    const c = text[i]
    if (c === '>') return false
    if (c === '[') return true
    if (c === '"' || c === "'") {
      const end = text.indexOf(c, i + 1)
      if (end < 0) return true
      i = end
    }
  }
  return true
}

// Outside XML as a document of `type`, or null when it is absent or not
// well-formed; throws XmlRefused when it declares entities.
function parseXml(text, type = 'application/xml') {
  if (text === null || text === undefined) return null
  text = String(text)
  if (declaresEntities(text)) throw new XmlRefused()
  const d = new DOMParser().parseFromString(text, type)
  return d.getElementsByTagName('parsererror').length ? null : d
}
