// ---- Files the program is asked to open ----
// Books go to the reader; a backup offers to restore itself. While the
// database is locked the newest path waits for the unlock.

addL({
  bk_openq: ['Restore the backup “{f}”? Restoring merges it with your data: nothing is deleted.',
    'Restaurer la sauvegarde « {f} » ? Elle est fusionnée avec vos données : rien n’est supprimé.'],
})

let PEND = null

function receivePath(path) {
  if (typeof path !== 'string' || !path) return
  if (LOCKED()) PEND = path
  else handOver(path)
}

async function handOver(path) {
  try {
    if (/\.plmo$/i.test(path)) {
      const name = path.split(/[/\\]/).pop()
      if (await ask(t('bk_openq').replace('{f}', name))) await restore(path)
    } else {
      await openExt(path)
    }
  } catch (e) {
    toast(errorText(e))
  }
}

function openPending() {
  const path = PEND
  PEND = null
  if (path) handOver(path)
}

function listenOpenWith() {
  if (!TR) return
  Promise.resolve().then(() => TR.listen('open-file', ev => receivePath(ev && ev.payload))).catch(() => {})
  hostCall('take_open_file').then(p => receivePath(p), () => {})
}
