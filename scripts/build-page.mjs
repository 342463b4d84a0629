// Writes the page exactly as the host serves it: the sources of src/, each
// script either a file or a folder concatenated in name order, and the pinned
// KaTeX and PDF.js files under vendor/.
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, copyFileSync, rmSync, renameSync } from 'node:fs'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const dest = process.argv[2] || join(root, 'build/page')
// Built beside the destination and swapped in, so a reader never sees a half-written page.
const out = `${dest}.new-${process.pid}`
const src = join(root, 'src')
const mod = join(root, 'node_modules')

const SCRIPTS = ['boot', 'app', 'extra', 'editor', 'docs', 'media', 'reader', 'system', 'parts-worker']
const STATIC = ['index.html', 'style.css', 'icon.svg']
const KATEX_FACES = ['AMS-Regular', 'Caligraphic-Bold', 'Caligraphic-Regular', 'Fraktur-Bold',
  'Fraktur-Regular', 'Main-Bold', 'Main-BoldItalic', 'Main-Italic', 'Main-Regular', 'Math-BoldItalic',
  'Math-Italic', 'SansSerif-Bold', 'SansSerif-Italic', 'SansSerif-Regular', 'Script-Regular',
  'Size1-Regular', 'Size2-Regular', 'Size3-Regular', 'Size4-Regular', 'Typewriter-Regular']
const VENDOR = [
  ['katex/dist/katex.min.js', 'vendor/katex/katex.min.js'],
  ['katex/dist/katex.min.css', 'vendor/katex/katex.min.css'],
  ...KATEX_FACES.map(f => [`katex/dist/fonts/KaTeX_${f}.woff2`, `vendor/katex/fonts/KaTeX_${f}.woff2`]),
  ['pdfjs-dist/build/pdf.min.mjs', 'vendor/pdf.min.mjs'],
  ['pdfjs-dist/build/pdf.worker.min.mjs', 'vendor/pdf.worker.min.mjs'],
]

function scriptText(name) {
  const file = join(src, name + '.js')
  const dir = join(src, name)
  if (existsSync(file)) return readFileSync(file, 'utf8')
  if (existsSync(dir)) {
    return readdirSync(dir).filter(f => f.endsWith('.js')).sort()
      .map(f => readFileSync(join(dir, f), 'utf8')).join('\n')
  }
  throw new Error(`missing page script ${name} (src/${name}.js or src/${name}/)`)
}

rmSync(out, { recursive: true, force: true })
mkdirSync(join(out, 'vendor/katex/fonts'), { recursive: true })
for (const f of STATIC) copyFileSync(join(src, f), join(out, f))
for (const s of SCRIPTS) writeFileSync(join(out, s + '.js'), scriptText(s))
for (const [from, to] of VENDOR) copyFileSync(join(mod, from), join(out, to))
const old = `${dest}.old-${process.pid}`
if (existsSync(dest)) renameSync(dest, old)
renameSync(out, dest)
rmSync(old, { recursive: true, force: true })
