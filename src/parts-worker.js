// Makes the large pieces of records off the page's thread, where making a
// Blob from a long text or writing megabytes of Base64 would hold it:
// - {seg}: one long stretch of a note's markup, escaped as it stands inside
//   the database's JSON text, as a Blob;
// - {text}: a database's text as UTF-8, before it is sealed;
// - {bytes}: a sealed database's ciphertext as Base64 text, and as a Blob.
onmessage = e => {
  const { id, seg, text: plain, bytes } = e.data
  if (plain !== undefined) {
    const utf8 = new TextEncoder().encode(plain)
    postMessage({ id, bytes: utf8 }, [utf8.buffer])
  } else if (bytes) {
    const url = new FileReaderSync().readAsDataURL(new Blob([bytes]))
    const text = url.slice(url.indexOf(',') + 1)
    postMessage({ id, text, blob: new Blob([text]) })
  } else {
    postMessage({ id, blob: new Blob([JSON.stringify(seg).slice(1, -1)]) })
  }
}
