#!/usr/bin/env node
// Writes the table of code points that quoted rendering must escape: every
// character with Grapheme_Extend, and every character of the categories
// Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs except U+0020 (the plain space).
//
// Usage: node tools/gen_unicode_table.js DIR > src/base/unicode_table.inc
// where DIR is an installed copy of the npm package unicode-12.1.0@0.8.0.
'use strict';
const path = require('path');

const dir = process.argv[2];
if (!dir) {
  process.stderr.write('usage: gen_unicode_table.js PACKAGE_DIR\n');
  process.exit(2);
}
const load = (rel) => require(path.resolve(dir, rel, 'code-points.js'));

const version = require(path.resolve(dir, 'package.json')).name;
if (version !== 'unicode-12.1.0') {
  process.stderr.write(`expected unicode-12.1.0, found ${version}\n`);
  process.exit(2);
}

const sources = [
  'Binary_Property/Grapheme_Extend',
  'General_Category/Control',
  'General_Category/Format',
  'General_Category/Surrogate',
  'General_Category/Private_Use',
  'General_Category/Unassigned',
  'General_Category/Line_Separator',
  'General_Category/Paragraph_Separator',
  'General_Category/Space_Separator',
];

const escaped = new Set();
for (const source of sources) {
  for (const cp of load(source)) escaped.add(cp);
}
escaped.delete(0x20);

const points = [...escaped].sort((a, b) => a - b);
const ranges = [];
for (const cp of points) {
  const last = ranges[ranges.length - 1];
  if (last && last[1] + 1 === cp) {
    last[1] = cp;
  } else {
    ranges.push([cp, cp]);
  }
}

const hex = (n) => '0x' + n.toString(16).toUpperCase().padStart(4, '0');
const lines = [
  '// DO NOT EDIT: generated from Unicode 12.1.0 data (npm unicode-12.1.0@0.8.0) by',
  '//   npm install --no-save --prefix /tmp/ucd unicode-12.1.0@0.8.0 &&',
  '//   node tools/gen_unicode_table.js /tmp/ucd/node_modules/unicode-12.1.0 > src/base/unicode_table.inc',
  '// Inclusive code-point ranges, ascending and disjoint, that quoted rendering',
  '// writes as \\u{...}: Grapheme_Extend, Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs but U+0020.',
];
for (const [lo, hi] of ranges) lines.push(`{${hex(lo)}, ${hex(hi)}},`);
process.stdout.write(lines.join('\n') + '\n');
