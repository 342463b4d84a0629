// Escapes one long stretch of a note's markup as it stands inside the
// database's JSON text, and makes its Blob, off the page's thread: making a
// Blob from a long text can hold the thread for tens of milliseconds.
onmessage = e => {
  const { id, seg } = e.data
  postMessage({ id, blob: new Blob([JSON.stringify(seg).slice(1, -1)]) })
}
