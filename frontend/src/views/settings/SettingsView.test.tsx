import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import ts from 'typescript';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createQueries, type QuerySource } from '../../query/queries';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore, type Settings } from '../../stores/settingsStore';
import { deferred, flush, meetingPage, type Answer } from '../meeting/testing/meetingPage';
import { SettingsView } from './SettingsView';

const never = () => new Promise<never>(() => {});

function drawView(syncAvailable: Answer, settings: Settings | null = { experimental: { assistant: false } }) {
  useSettingsStore.setState({ settings });
  const page = meetingPage({ sync_available: syncAvailable });
  const source = { syncAvailable: () => page.bridge.sync.available() } as Partial<QuerySource>;
  page.services.queries = createQueries({ ...source, listConnections: never, listDictations: never, listTags: never, deviceCapabilities: never } as QuerySource);
  return { page, ...page.render(<SettingsView />) };
}

const tabs = () => screen.getAllByRole('button').filter((b) => b.dataset.testid?.startsWith('settings-tab-')).map((b) => b.textContent);
const content = () => screen.getByTestId('settings-content');
// The frame's own heading; a tab that draws its own leaves it out.
const heading = () => content().querySelector('[data-testid="settings-heading"]')?.textContent ?? null;

beforeEach(() => useNavigationStore.getState().navigateSettings());
afterEach(() => {
  cleanup();
  useSettingsStore.setState({ settings: null });
  useNavigationStore.getState().navigateHome();
});

describe('SettingsView frame', () => {
  it('reads "Loading…" until the settings and the sync answer have arrived', async () => {
    const sync = deferred();
    drawView(sync.promise);
    await act(flush);
    expect(screen.getByTestId('settings-loading').textContent).toBe('Loading…');
    await act(async () => sync.resolve(false));
    await act(flush);
    expect(heading()).toBe('General settings');
  });

  it('waits for the settings document too', async () => {
    drawView(false, null);
    await act(flush);
    expect(screen.getByTestId('settings-loading')).toBeTruthy();
  });

  it('leaves out the Sync tab while sync_available is refused', async () => {
    // No answer for sync_available: the build's refusal, which counts as false.
    drawView(undefined);
    await act(flush);
    expect(tabs()).not.toContain('Sync');
    expect(tabs()).toContain('MCP');
  });

  it('shows Sync and Assistant when both apply, with the dividers after Dictation and Sync', async () => {
    drawView(true, { experimental: { assistant: true } });
    await act(flush);
    expect(tabs().slice(11, 14)).toEqual(['MCP', 'Assistant', 'Sync']);
    const dividers = [...screen.getAllByRole('separator')].map((s) => s.previousElementSibling?.textContent);
    expect(dividers).toEqual(['Dictation', 'Sync']);
  });

  it('opens at the asked tab, follows later asks, and keeps its tab on a plain open', async () => {
    useNavigationStore.getState().navigateSettings('Calendar');
    drawView(false);
    await act(flush);
    expect(content().dataset.tab).toBe('Calendar');
    expect(heading()).toBe('Calendar');
    act(() => useNavigationStore.getState().navigateSettings('Meeting apps'));
    expect(content().dataset.tab).toBe('Meeting apps');
    // The tab draws its own heading.
    expect(heading()).toBeNull();
    fireEvent.click(screen.getByTestId('settings-tab-About'));
    expect(content().dataset.tab).toBe('About');
    expect(screen.getByTestId('settings-tab-About').getAttribute('aria-current')).toBe('page');
    act(() => useNavigationStore.getState().navigateSettings());
    expect(content().dataset.tab).toBe('About');
  });

  it('shows General for a hidden tab', async () => {
    useNavigationStore.getState().navigateSettings('Assistant');
    drawView(false);
    await act(flush);
    expect(content().dataset.tab).toBe('General');
    expect(heading()).toBe('General settings');
  });

  it('speaks this desktop\'s words on every tab: no other system\'s keys, settings app, drivers or programs', async () => {
    drawView(true, { experimental: { assistant: true } });
    await act(flush);
    for (const name of tabs()) {
      fireEvent.click(screen.getByTestId(`settings-tab-${name}`));
      await act(flush);
      expect(content().dataset.tab).toBe(name);
      expect(content().textContent ?? '', name ?? '').not.toMatch(OTHER_SYSTEMS);
    }
  });
});

// Words of other operating systems: their keys, settings apps, file manager,
// credential store, audio drivers and programs that cannot run here.
const OTHER_SYSTEMS = /Windows|BlackHole|Krisp|keychain|FaceTime|Safari|Finder|⌘|⌥|System Settings|System Preferences/;

// Files whose texts may hold them: the macOS key caps of a shortcut, shown on a Mac only.
const MAC_ONLY_FILES = new Set(['components/cards/hotkeyLabel.ts']);

// The sources are read from disk; the page's own types know no Node modules.
interface SourceFiles {
  readdirSync(dir: string, options: { recursive: true }): string[];
  readFileSync(file: string, encoding: 'utf8'): string;
}
const fsModule = 'node:fs';
const fs = (await import(/* @vite-ignore */ fsModule)) as SourceFiles;

/** Every text a view can show: the string literals, templates and JSX text of the front end's sources. */
function sourceTexts(): { file: string; text: string }[] {
  const root = `${(import.meta as { dirname?: string }).dirname}/../..`;
  const texts: { file: string; text: string }[] = [];
  // A module's path is no text: `import … from '../ipc/shellWindows'` shows nothing.
  const isModulePath = (node: ts.Node) => {
    const parent = node.parent;
    return (
      ((ts.isImportDeclaration(parent) || ts.isExportDeclaration(parent)) && parent.moduleSpecifier === node) ||
      (ts.isCallExpression(parent) && parent.expression.kind === ts.SyntaxKind.ImportKeyword) ||
      ts.isExternalModuleReference(parent) ||
      (ts.isLiteralTypeNode(parent) && ts.isImportTypeNode(parent.parent))
    );
  };
  const visit = (file: string, node: ts.Node) => {
    if ((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateLiteralToken(node) || ts.isJsxText(node)) && !isModulePath(node))
      texts.push({ file, text: node.text });
    ts.forEachChild(node, (child) => visit(file, child));
  };
  for (const file of fs.readdirSync(root, { recursive: true })) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file) || MAC_ONLY_FILES.has(file)) continue;
    const source = fs.readFileSync(`${root}/${file}`, 'utf8');
    visit(file, ts.createSourceFile(file, source, ts.ScriptTarget.Latest, true, file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS));
  }
  return texts;
}

// Parsing every source takes about 2 s on a quiet machine and several times
// that beside other work: the bound covers a loaded machine many times over.
const PARSE_ALL_SOURCES_MS = 120_000;

describe('every view', () => {
  it("speaks this desktop's words in every text it can show", { timeout: PARSE_ALL_SOURCES_MS }, () => {
    const texts = sourceTexts();
    expect(texts.length).toBeGreaterThan(1000);
    expect(texts.filter((t) => OTHER_SYSTEMS.test(t.text))).toEqual([]);
  });
});
