import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { settle } from '../../../../stores/testing/fakeBackend';
import { useToastStore } from '../../../../stores/toastStore';
import { type Answers, renderInPage } from '../../testing/meetingPage';
import type { StoredSegment, TranscriptLine } from '../../types';
import { learningMessage, readOptions } from './correction';
import { popoverPlace } from './CorrectionPopover';
import { menuEntries, type EntryContext } from './entries';
import { editDistance, offersCreate, rankTerms } from './ranking';
import { menuTarget, strippedSelection } from './target';
import { useTranscriptContextMenu, type TranscriptMenuConfig } from './TranscriptContextMenu';
import { menuConfig, segment } from '../../testing/fixtures';

const line = (id: string, startTime: number, over: Partial<StoredSegment> = {}): StoredSegment =>
  segment(id, `line ${id}`, { source: 'mic', startTime, endTime: startTime + 2, ...over });

// jsdom lays nothing out: a selection's rectangles are given by the test.
function stubRects(rect: DOMRect) {
  Object.defineProperty(Range.prototype, 'getClientRects', { configurable: true, value: () => [rect] });
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
  delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
});

describe('term ranking', () => {
  it('ranks equal, then prefix, then contains, then near misses, by text within a rank', () => {
    const terms = ['Kubernetes', 'kuberneteS', 'Minikube', 'Kubectl', 'Cube', 'Kubelet', 'Rube'];
    expect(rankTerms(terms, ' KUBE ')).toEqual(['Kubectl', 'Kubelet', 'Kubernetes', 'kuberneteS', 'Minikube']);
    expect(rankTerms(terms, '   ')).toEqual([]);
  });

  it('puts the term equal but for case before the one it starts, and offers no create', () => {
    const terms = ['Postgres', 'postgresql'];
    expect(rankTerms(terms, 'postgres')).toEqual(['Postgres', 'postgresql']);
    expect(offersCreate(terms, 'postgres')).toBe(false);
    expect(offersCreate(terms, 'postgre')).toBe(true);
  });

  it.each([
    ['odxms', 2, ['Adams']],
    ['odxmz', 3, []],
  ])('a five-letter term at edit distance from "%s" of %i is listed: %j', (input, distance, listed) => {
    expect(editDistance('adams', input)).toBe(distance);
    expect(rankTerms(['Adams'], input)).toEqual(listed);
  });

  it('keeps five', () => {
    expect(rankTerms(['a1', 'a2', 'a3', 'a4', 'a5', 'a6'], 'a')).toEqual(['a1', 'a2', 'a3', 'a4', 'a5']);
  });
});

describe('the correction span', () => {
  it.each([
    ['  (Kubernetes), ', { text: 'Kubernetes', start: 3 }],
    ['«Zoë»', { text: 'Zoë', start: 1 }],
    ['Привет!', { text: 'Привет', start: 0 }],
    ['x'.repeat(60), { text: 'x'.repeat(60), start: 0 }],
    ['x'.repeat(61), null],
    ['two\nlines', null],
    [' ... ', null],
  ])('of the selection %j is %j', (raw, span) => expect(strippedSelection(raw)).toEqual(span));

  function fixture() {
    document.body.innerHTML = `
      <div id="pane" data-transcript-pane>
        <div data-segment-id="l1"><span data-line-text>We met (Kubernetes) today</span></div>
        <p id="segment-l2_1" data-segment-id="l2" data-run-key="l2_1"><span data-utterance-text data-utterance-offset="20">and then Zoë left</span></p>
        <div data-segment-id="l3"><span data-line-text>third line</span></div>
      </div>
      <div id="elsewhere" data-segment-id="x1"><span data-line-text>outside</span></div>`;
    return document.getElementById('pane')!;
  }

  const select = (node: Node, from: number, to: number, endNode: Node = node) => {
    const range = document.createRange();
    range.setStart(node, from);
    range.setEnd(endNode, to);
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    return selection;
  };
  const textOf = (selector: string) => document.querySelector(selector)!.firstChild!;
  const atPointer = () => stubRects(new DOMRect(90, 90, 20, 20));

  it('corrects the word alone, skipping the opening parenthesis', () => {
    const root = fixture();
    atPointer();
    const text = textOf('[data-segment-id="l1"] span');
    const target = menuTarget(text.parentElement, root, { x: 95, y: 95 }, select(text, 7, 19));
    expect(target).toMatchObject({ segmentId: 'l1', runKey: 'l1', segmentIds: ['l1'], selection: { text: 'Kubernetes', startUtf16: 8, endUtf16: 18 } });
  });

  it("adds a prose run's offset within its line and keeps the run's key", () => {
    const root = fixture();
    atPointer();
    const text = textOf('#segment-l2_1 span');
    const target = menuTarget(text.parentElement, root, { x: 95, y: 95 }, select(text, 9, 12));
    expect(target).toMatchObject({ segmentId: 'l2', runKey: 'l2_1', selection: { text: 'Zoë', startUtf16: 29, endUtf16: 32 } });
  });

  it('acts on every line of a selection over three lines, with no span', () => {
    const root = fixture();
    atPointer();
    const first = textOf('[data-segment-id="l1"] span');
    const target = menuTarget(first.parentElement, root, { x: 95, y: 95 }, select(first, 3, 5, textOf('[data-segment-id="l3"] span')));
    expect(target?.segmentIds).toEqual(['l1', 'l2', 'l3']);
    expect(target?.selection).toBeNull();
  });

  it('takes the clicked line alone when the pointer is outside the selection', () => {
    const root = fixture();
    atPointer();
    const text = textOf('[data-segment-id="l1"] span');
    expect(menuTarget(text.parentElement, root, { x: 10, y: 10 }, select(text, 8, 18))).toMatchObject({ segmentIds: ['l1'], selection: null });
  });

  it('has no target outside the lines or outside the root', () => {
    const root = fixture();
    expect(menuTarget(root, root, { x: 0, y: 0 }, null)).toBeNull();
    expect(menuTarget(document.querySelector('#elsewhere span'), root, { x: 0, y: 0 }, null)).toBeNull();
  });
});

describe('menu entries', () => {
  const lines = [line('a', 0), line('b', 10, { speakerId: 'sp' }), line('c', 20), line('d', 30)];
  const ctx = (over: Partial<EntryContext> = {}): EntryContext => ({
    target: { x: 0, y: 0, segmentId: 'b', runKey: 'b', segmentIds: ['b'], selection: null },
    lineOf: (id) => lines.find((l) => l.id === id),
    ordered: lines,
    importantIds: new Set(),
    withSpeaker: new Set(['b']),
    chapterStarts: [],
    speakerAction: vi.fn(),
    setImportant: vi.fn(),
    addNote: vi.fn(),
    editText: vi.fn(),
    correct: vi.fn(),
    startChapterFor: vi.fn(),
    splitBefore: vi.fn(),
    ...over,
  });
  const labels = (over: Partial<EntryContext> = {}) => menuEntries(ctx(over)).map((e) => e.label);
  const span = { text: 'word', startUtf16: 0, endUtf16: 4 };
  const on = (segmentIds: string[], selection: typeof span | null = null) => ({ x: 0, y: 0, segmentId: segmentIds[0]!, runKey: segmentIds[0]!, segmentIds, selection });

  it.each<[string, Partial<EntryContext>, string[]]>([
    [
      'a saved line in the middle',
      { target: on(['b'], span) },
      ['Reassign speaker', 'Mark as important', 'Add note', 'Edit text', 'Correct to…', 'Start a chapter here', 'Split meeting before', 'Split meeting after'],
    ],
    ['a live line not yet committed', { target: on(['c'], span), saved: new Set(['a', 'b']) }, ['Assign a speaker', 'Edit text']],
    ['three selected lines', { target: on(['a', 'b', 'c'], span) }, ['Mark 3 utterances as important', 'Add note', 'Correct to…']],
    ['three important lines', { target: on(['a', 'b', 'c']), importantIds: new Set(['a', 'b', 'c']) }, ['Unmark 3 utterances as important', 'Add note']],
    ['the first line', { target: on(['a']), startChapterFor: undefined, editText: undefined }, ['Assign a speaker', 'Mark as important', 'Add note', 'Split meeting after']],
    ['the last line', { target: on(['d']), splitBefore: undefined, editText: undefined, chapterStarts: [31.9] }, ['Assign a speaker', 'Mark as important', 'Add note']],
    ['a line 2 s after a chapter', { target: on(['d']), editText: undefined, chapterStarts: [28], splitBefore: undefined }, ['Assign a speaker', 'Mark as important', 'Add note', 'Start a chapter here']],
  ])('for %s', (_name, over, expected) => expect(labels(over)).toEqual(expected));

  it('runs each entry on its lines', () => {
    const c = ctx({ target: on(['b', 'c']), importantIds: new Set(['b']) });
    const run = (label: string) => menuEntries(c).find((e) => e.label === label)!.run();
    run('Mark 2 utterances as important');
    expect(c.setImportant).toHaveBeenCalledWith([lines[1], lines[2]], true);
    run('Add note');
    expect(c.addNote).toHaveBeenCalledWith(lines[1]);
    const one = ctx({ pendingSplitId: 'c' });
    menuEntries(one).find((e) => e.label === 'Split meeting before')!.run();
    menuEntries(one).find((e) => e.label === 'Split meeting after')!.run();
    expect(one.splitBefore).toHaveBeenCalledTimes(1);
    expect(one.splitBefore).toHaveBeenCalledWith(lines[1]);
  });
});

describe('correction answers', () => {
  it.each([
    ['learned', null],
    ['alreadyLearned', null],
    ['tooShort', 'The selected or corrected spelling is too short for vocabulary boosting.'],
    ['vocabularyFull', 'Your global vocabulary is full.'],
    ['aliasLimit', '“Kubectl” already has the maximum number of alternative spellings.'],
    ['conflict', 'That spelling belongs to another vocabulary entry.'],
  ])('learning status %s reads %j', (status, message) => expect(learningMessage(status, 'Kubectl')).toBe(message));

  it('reads the options answer', () => {
    expect(readOptions({ terms: [{ text: 'Ada', weight: 1 }, { text: '' }, 7], additionalMatches: 2 })).toEqual({ terms: ['Ada'], additionalMatches: 2 });
    expect(readOptions(null)).toEqual({ terms: [], additionalMatches: 0 });
  });

  it.each([
    [{ x: 100, y: 100 }, { left: 100, top: 100 }],
    [{ x: 1000, y: 700 }, { left: 1024 - 288 - 8, top: 768 - 280 - 8 }],
    [{ x: -5, y: 2 }, { left: 8, top: 8 }],
  ])('places the popover at %j as %j', (at, place) => expect(popoverPlace(at, { width: 1024, height: 768 })).toEqual(place));
});

function Pane({ config, lines, rowsName = false }: { config: Partial<TranscriptMenuConfig>; lines: TranscriptLine[]; rowsName?: boolean }) {
  const menu = useTranscriptContextMenu(menuConfig({ ...(rowsName ? {} : { lines }), ...config }));
  return (
    <>
      <div data-transcript-pane="">
        {lines.map((l) => (
          // A row that names its line itself, as the rows layout does.
          <div key={l.id} data-segment-id={l.id} onContextMenu={rowsName ? (e) => menu.openAt(l, { x: e.clientX, y: e.clientY }) : undefined}>
            <span data-line-text="">{l.text}</span>
          </div>
        ))}
      </div>
      <p>outside</p>
      {menu.element}
    </>
  );
}

describe('the context menu', () => {
  const lines = [line('l1', 4, { text: 'We met (Kubernetes) today' }), line('l2', 9)];
  const show = (answers: Answers = {}, config: Partial<TranscriptMenuConfig> = {}) =>
    renderInPage(<Pane config={config} lines={lines} />, answers);

  it('leaves a right-click outside the lines to the native menu', () => {
    show();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    screen.getByText('outside').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens on a line and runs the chosen entry', () => {
    const speakerAction = vi.fn();
    show({}, { speakerAction });
    fireEvent.contextMenu(screen.getByText('line l2'), { clientX: 20, clientY: 30 });
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual(['Assign a speaker', 'Mark as important', 'Add note']);
    fireEvent.click(screen.getByText('Assign a speaker'));
    expect(speakerAction).toHaveBeenCalledWith(lines[1]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  function correctKubernetes() {
    stubRects(new DOMRect(0, 0, 100, 100));
    const text = screen.getByText('We met (Kubernetes) today').firstChild!;
    const range = document.createRange();
    range.setStart(text, 7);
    range.setEnd(text, 19);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    fireEvent.contextMenu(text.parentElement!, { clientX: 50, clientY: 50 });
    fireEvent.click(screen.getByText('Correct to…'));
  }

  it('corrects a selected word into the vocabulary', async () => {
    const onCorrected = vi.fn();
    const changed = [{ segmentId: 'l1', text: 'We met (Kubectl) today', wordTimings: null }];
    const page = show(
      {
        db_get_transcript_correction_options: () => ({ terms: [{ text: 'Kubectl' }, { text: 'Kubelet' }], additionalMatches: 1 }),
        db_correct_transcript_span: () => ({ changed, learningStatus: 'aliasLimit' }),
      },
      { onCorrected },
    );
    correctKubernetes();
    expect(screen.getByText('Correct “Kubernetes” to:')).toBeTruthy();
    expect(screen.getByText('Loading…')).toBeTruthy();
    await act(settle);
    const input = screen.getByPlaceholderText('Start typing a word…');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'kube' } });
    expect(screen.getAllByRole('option').map((o) => o.firstChild?.textContent)).toEqual(['Kubectl', 'Kubelet', 'Create “kube”']);
    fireEvent.click(screen.getByLabelText('Also correct 1 other match in this transcript'));
    const active = () => screen.getByRole('option', { selected: true }).firstChild?.textContent;
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(active()).toBe('Create “kube”');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(active()).toBe('Kubelet');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(active()).toBe('Kubectl');
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(settle);
    expect(page.calls.at(-1)).toEqual({
      cmd: 'db_correct_transcript_span',
      args: { request: { segmentId: 'l1', from: 'Kubernetes', term: 'Kubectl', startUtf16: 8, endUtf16: 18, replaceAll: true } },
    });
    expect(page.calls[0]).toEqual({ cmd: 'db_get_transcript_correction_options', args: { segmentId: 'l1', from: 'Kubernetes' } });
    expect(onCorrected).toHaveBeenCalledWith(changed);
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([
      ['Transcript corrected, but not learned', '“Kubectl” already has the maximum number of alternative spellings.'],
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.getSelection()?.rangeCount).toBe(0);
  });

  it('keeps the selection when the row named its line first and the pane gave no lines', async () => {
    renderInPage(<Pane config={{}} lines={lines} rowsName />, { db_get_transcript_correction_options: () => ({ terms: [], additionalMatches: 0 }) });
    correctKubernetes();
    await act(settle);
    expect(screen.getByText('Correct “Kubernetes” to:')).toBeTruthy();
  });

  it('goes on without options and reports a failed correction', async () => {
    show({
      db_get_transcript_correction_options: () => {
        throw 'Failed to read vocabulary';
      },
      db_correct_transcript_span: () => {
        throw 'Failed to rewrite segment l1: locked';
      },
    });
    correctKubernetes();
    await act(settle);
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.queryByText(/Also correct/)).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('Start typing a word…'), { target: { value: 'Kubernetez' } });
    fireEvent.click(screen.getByText('Create “Kubernetez”'));
    await act(settle);
    expect(useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message])).toEqual([
      ['error', "Couldn't correct that", 'Failed to rewrite segment l1: locked'],
    ]);
  });

  it('Escape closes the popover', async () => {
    show({ db_get_transcript_correction_options: () => ({ terms: [], additionalMatches: 0 }) });
    correctKubernetes();
    await act(settle);
    fireEvent.keyDown(screen.getByPlaceholderText('Start typing a word…'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
