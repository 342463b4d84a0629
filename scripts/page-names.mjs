// The page's scripts share one global scope: a top-level name declared in two
// files makes the later one replace the earlier silently (a function) or stops
// the later script (let, const, class). Lists such names and fails on any.
import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join, dirname, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const src = join(root, 'src')
// Declarations start at the first column in our style; nested ones are indented.
const DECL = /^(?:async\s+)?(?:function\*?\s+|const\s+|let\s+|var\s+|class\s+)([A-Za-z_$][\w$]*)/gm

const files = []
for (const name of readdirSync(src).sort()) {
  const path = join(src, name)
  if (statSync(path).isDirectory()) {
    for (const f of readdirSync(path).sort()) if (f.endsWith('.js')) files.push(join(path, f))
  } else if (name.endsWith('.js') && name !== 'parts-worker.js') {
    files.push(path)
  }
}

const seen = new Map()
let twice = 0
for (const file of files) {
  for (const [, name] of readFileSync(file, 'utf8').matchAll(DECL)) {
    const where = relative(root, file)
    if (seen.has(name)) {
      console.error(`${name}: declared in ${seen.get(name)} and again in ${where}`)
      twice++
    } else {
      seen.set(name, where)
    }
  }
}
process.exit(twice ? 1 : 0)
