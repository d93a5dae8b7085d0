// Build step of MinifyScripts.cmake: minifies the injected page scripts with Debian's terser
// (node-terser), so the program embeds small scripts that behave exactly as their sources.
//
//   NODE_PATH=<folder with terser> node minify_scripts.mjs <output folder> <kind>:<file>...
//
// Kinds, by how the shell uses a file (src/core/bridge/scripts.cpp):
//   script         a whole script or statements pasted into a shared scope: its top-level
//                  names are kept (they are globals, or shared with the other pieces)
//   function-body  statements the shell wraps in a function of their own: top-level names
//                  are local and may be renamed
//   expression     one expression the shell pastes into another script
//   scope          statements around pasted pieces that use its names: only comments and
//                  white space go, every name and declaration stays
//
// Placeholders (__RAW_x__, __TEMPLATE_x__) are free identifiers to terser, so they are never
// renamed; each must still appear as often as in the source, or the step fails.

import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';

const [outFolder, ...inputs] = process.argv.slice(2);
if (!outFolder || inputs.length === 0) {
  console.error('usage: minify_scripts.mjs <output folder> <kind>:<file>...');
  process.exit(2);
}
// Debian installs terser and its dependencies under /usr/share/nodejs, which a Node.js from
// elsewhere does not search unless NODE_PATH names it (require honours NODE_PATH, import not).
const { minify } = createRequire(import.meta.url)('terser');

// Observable behaviour stays: function and class names (Function.prototype.name), the quotes
// the sources chose (the C++ tests look for the shared names as written), the completion
// value of an immediately called function.
const common = {
  ecma: 2020,
  keep_fnames: true,
  keep_classnames: true,
  format: { comments: false, quote_style: 3 },
};
const options = {
  script: { ...common, compress: { negate_iife: false } },
  'function-body': { ...common, toplevel: true, compress: { negate_iife: false } },
  expression: { ...common, compress: { negate_iife: false } },
  scope: { ...common, compress: false, mangle: false },
};

// An expression is minified as the value of an assignment, which terser must keep.
const expressionTarget = '__minified_expression__';

function placeholderCounts(text) {
  const counts = new Map();
  for (const [name] of text.matchAll(/__(?:RAW|TEMPLATE)_[A-Za-z0-9_]+?__/g)) {
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return counts;
}

async function minifyOne(kind, file) {
  if (!(kind in options)) throw new Error(`${file}: unknown kind ${kind}`);
  const source = readFileSync(file, 'utf8');
  let input = source;
  if (kind === 'expression') input = `${expressionTarget}=(${source.trim()});`;
  let { code } = await minify(input, options[kind]);
  if (kind === 'expression') {
    const prefix = `${expressionTarget}=`;
    if (!code.startsWith(prefix) || !code.endsWith(';')) {
      throw new Error(`${file}: not a single expression`);
    }
    code = `(${code.slice(prefix.length, -1)})`;
  }
  const before = placeholderCounts(source);
  const after = placeholderCounts(code);
  for (const name of new Set([...before.keys(), ...after.keys()])) {
    if (before.get(name) !== after.get(name)) {
      throw new Error(`${file}: placeholder ${name} appears ${before.get(name) ?? 0} times in ` +
        `the source and ${after.get(name) ?? 0} times minified`);
    }
  }
  if (code.length === 0 && source.replace(/\/\/.*|\s/g, '').length > 0) {
    throw new Error(`${file}: minified to nothing`);
  }
  return code;
}

mkdirSync(outFolder, { recursive: true });
try {
  for (const input of inputs) {
    const at = input.indexOf(':');
    const kind = input.slice(0, at);
    const file = input.slice(at + 1);
    const code = await minifyOne(kind, file);
    writeFileSync(join(outFolder, basename(file)), code);
  }
} catch (error) {
  console.error(`minify_scripts: ${error.message}`);
  process.exit(1);
}
