// Fails when modules import each other in a circle, so every import arrow runs
// one way: value and type imports, re-exports and dynamic import() all count.
//
//   node scripts/check-import-cycles.mjs [folder]   (default: src)
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const frontendDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const sourceFile = /\.(ts|tsx|mts|cts)$/;

function compilerOptions(tsconfigPath) {
  const { config, error } = ts.readConfigFile(tsconfigPath, ts.sys.readFile);
  if (error) throw new Error(ts.flattenDiagnosticMessageText(error.messageText, '\n'));
  return ts.parseJsonConfigFileContent(config, ts.sys, dirname(tsconfigPath)).options;
}

function sourceFilesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && sourceFile.test(entry.name))
    .map((entry) => join(entry.parentPath, entry.name))
    .sort();
}

/** Each file under `dir` mapped to the files under `dir` it imports. */
export function importGraph(dir, tsconfigPath = join(frontendDir, 'tsconfig.json')) {
  const root = resolve(dir);
  const options = compilerOptions(tsconfigPath);
  const files = sourceFilesUnder(root);
  const known = new Set(files);
  const graph = new Map();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    const targets = new Set();
    for (const { fileName } of importedFiles) {
      const resolved = ts.resolveModuleName(fileName, file, options, ts.sys).resolvedModule;
      const target = resolved && resolve(resolved.resolvedFileName);
      if (target && known.has(target) && !resolved.isExternalLibraryImport) targets.add(target);
    }
    graph.set(file, [...targets].sort());
  }
  return graph;
}

/** Groups of files that reach each other (Tarjan), only those with a circle. */
function tangledGroups(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  const visit = (node) => {
    index.set(node, index.size);
    low.set(node, index.get(node));
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node)) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node), low.get(next)));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node), index.get(next)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || graph.get(node).includes(node)) groups.push(group.sort());
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return groups;
}

/** The shortest circle from `start` back to itself, staying inside `group`. */
function shortestCircle(graph, start, group) {
  const inGroup = new Set(group);
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  for (const node of queue) {
    for (const next of graph.get(node)) {
      if (next === start) {
        const path = [start];
        for (let at = node; at !== start; at = cameFrom.get(at)) path.splice(1, 0, at);
        return [...path, start];
      }
      if (inGroup.has(next) && !cameFrom.has(next)) {
        cameFrom.set(next, node);
        queue.push(next);
      }
    }
  }
  return [];
}

/**
 * Circles in the graph, each as a path that ends where it starts. Every file
 * caught in a circle appears in at least one; a circle is listed once.
 */
export function importCycles(graph) {
  const cycles = new Map();
  for (const group of tangledGroups(graph)) {
    for (const start of group) {
      const circle = shortestCircle(graph, start, group);
      const ring = circle.slice(0, -1);
      const first = ring.indexOf([...ring].sort()[0]);
      const canonical = [...ring.slice(first), ...ring.slice(0, first), ring[first]];
      cycles.set(canonical.join('\n'), canonical);
    }
  }
  return [...cycles.values()];
}

function main() {
  const dir = resolve(frontendDir, process.argv[2] ?? 'src');
  const cycles = importCycles(importGraph(dir));
  for (const cycle of cycles) {
    console.error(`import cycle: ${cycle.map((file) => relative(frontendDir, file)).join(' -> ')}`);
  }
  if (cycles.length > 0) {
    console.error(`${cycles.length} import cycle(s); give the shared part its own module both sides import.`);
    process.exit(1);
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
