import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { InlineEditableLabel, type InlineEditableLabelHandle } from './InlineEditableLabel';

afterEach(cleanup);

function setup(value: string | null) {
  const onCommit = vi.fn();
  const ref = createRef<InlineEditableLabelHandle>();
  const view = render(
    <InlineEditableLabel value={value} placeholder="New recording" editLabel="Edit title" onCommit={onCommit} ref={ref} />,
  );
  const box = screen.getByRole('textbox');
  const type = (text: string) => {
    fireEvent.focus(box);
    box.textContent = text;
  };
  return { onCommit, ref, box, type, view };
}

describe('inline editable label', () => {
  it.each([
    ['the placeholder', null, 'New recording', []],
    ['blank text', 'Standup', '   ', []],
    ['the same text', 'Standup', ' Standup ', []],
    ['text with surrounding blanks', null, '  Planning  ', ['Planning']],
  ])('committing %s', (_name, value, typed, commits) => {
    const { onCommit, box, type } = setup(value);
    type(typed);
    fireEvent.blur(box);
    expect(onCommit.mock.calls.map((c) => c[0])).toEqual(commits);
    expect(box.textContent).toBe(commits[0] ?? (value || 'New recording'));
  });

  it('Escape restores the text from before editing and commits nothing', () => {
    const { onCommit, box, type } = setup('Standup');
    type('Something else');
    fireEvent.keyDown(box, { key: 'Escape' });
    fireEvent.blur(box);
    expect(onCommit).not.toHaveBeenCalled();
    expect(box.textContent).toBe('Standup');
  });

  it('Enter ends editing as a blur does', () => {
    const { onCommit, box, type } = setup('Standup');
    box.focus();
    type('Retro');
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onCommit).toHaveBeenCalledWith('Retro');
  });

  it('keeps showing the committed text until the value changes, then follows the value', () => {
    const { box, type, view, onCommit } = setup('Standup');
    type('Retro');
    fireEvent.blur(box);
    const rerender = (value: string) =>
      view.rerender(<InlineEditableLabel value={value} placeholder="New recording" editLabel="Edit title" onCommit={onCommit} />);
    rerender('Standup');
    expect(box.textContent).toBe('Retro');
    rerender('Retro (stored)');
    expect(box.textContent).toBe('Retro (stored)');
  });

  it('a paste inserts plain text only', () => {
    const { box } = setup('Standup');
    box.focus();
    const range = document.createRange();
    range.selectNodeContents(box);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    fireEvent.paste(box, { clipboardData: { getData: (kind: string) => (kind === 'text/plain' ? 'Plain\ntext' : '<b>rich</b>') } });
    expect(box.textContent).toBe('Plain text');
    expect(box.querySelector('b')).toBeNull();
  });

  it('switches writing aids off and offers the pencil labelled with the edit label', () => {
    const { box, ref } = setup('Standup');
    expect(box.getAttribute('spellcheck')).toBe('false');
    expect(box.getAttribute('autocorrect')).toBe('off');
    expect(box.getAttribute('autocapitalize')).toBe('off');
    expect(box.getAttribute('data-gramm')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Edit title' }));
    expect(document.activeElement).toBe(box);
    box.blur();
    ref.current!.startEdit();
    expect(document.activeElement).toBe(box);
  });
});
