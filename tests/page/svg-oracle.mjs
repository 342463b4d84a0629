// An SVG we write, judged outside our code: xmllint reads it as XML, rsvg-convert
// renders it, and the browser decodes the PNG into RGBA pixels.
import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

// The PNG rsvg-convert makes of `svg`, written as name.svg and name.png in dir.
export function renderSvg(dir, svg, name) {
  const file = join(dir, name + '.svg')
  writeFileSync(file, svg)
  execFileSync('xmllint', ['--noout', file])
  const png = join(dir, name + '.png')
  execFileSync('rsvg-convert', ['-o', png, file])
  return readFileSync(png)
}

// RGBA pixels of a PNG, decoded by the browser.
export const pngPixels = (page, png) => page.evaluate(async b64 => {
  const im = new Image()
  im.src = 'data:image/png;base64,' + b64
  await im.decode()
  const c = document.createElement('canvas')
  c.width = im.width
  c.height = im.height
  const g = c.getContext('2d')
  g.drawImage(im, 0, 0)
  return { w: im.width, h: im.height, d: Array.from(g.getImageData(0, 0, im.width, im.height).data) }
}, png.toString('base64'))
