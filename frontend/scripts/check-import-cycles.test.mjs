// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { importCycles, importGraph } from './check-import-cycles.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, 'fixtures');
const script = join(here, 'check-import-cycles.mjs');

describe('importCycles over fixture folders', () => {
  it.each([
    ['cycle', [['cycle/clock.ts', 'cycle/tick.ts', 'cycle/clock.ts']]],
    ['reexport-cycle', [['reexport-cycle/greet.ts', 'reexport-cycle/index.ts', 'reexport-cycle/greet.ts']]],
    ['acyclic', []],
  ])('%s', (folder, expected) => {
    const cycles = importCycles(importGraph(join(fixtures, folder)));
    expect(cycles.map((cycle) => cycle.map((file) => relative(fixtures, file)))).toEqual(expected);
  });
});

describe('importCycles over a graph', () => {
  const graphOf = (edges) => new Map(Object.entries(edges));

  it.each([
    ['a chain', { a: ['b'], b: ['c'], c: [] }, []],
    ['a file importing itself', { a: ['a'], b: ['a'] }, [['a', 'a']]],
    ['two circles sharing a file', { a: ['b'], b: ['a', 'c'], c: ['b'] }, [['a', 'b', 'a'], ['b', 'c', 'b']]],
    ['one long circle, listed once', { c: ['a'], a: ['b'], b: ['c'] }, [['a', 'b', 'c', 'a']]],
    ['two separate circles', { a: ['b'], b: ['a'], x: ['y'], y: ['x'] }, [['a', 'b', 'a'], ['x', 'y', 'x']]],
  ])('%s', (_, edges, expected) => {
    expect(importCycles(graphOf(edges))).toEqual(expected);
  });
});

describe('the command', () => {
  const run = (folder) => spawnSync(process.execPath, [script, join(fixtures, folder)], { encoding: 'utf8' });

  it('prints each circle as a path and fails', () => {
    const { status, stderr } = run('cycle');
    expect(status).toBe(1);
    expect(stderr).toContain(
      'import cycle: scripts/fixtures/cycle/clock.ts -> scripts/fixtures/cycle/tick.ts -> scripts/fixtures/cycle/clock.ts',
    );
  });

  it('passes silently without a circle', () => {
    expect(run('acyclic')).toMatchObject({ status: 0, stderr: '', stdout: '' });
  });
});
