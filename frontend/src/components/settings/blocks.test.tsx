import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, meetingPage, refusal, type Answers } from '../../views/meeting/testing/meetingPage';
import { AnchoredSheet } from './AnchoredSheet';
import { SpeakerEmailsField } from './SpeakerEmailsField';
import { TermChipsInput } from './TermChipsInput';

afterEach(cleanup);

describe('TermChipsInput', () => {
  function Words({ initial = ['Acme'], minLength }: { initial?: string[]; minLength?: number }) {
    const [terms, setTerms] = useState(initial);
    return (
      <TermChipsInput
        terms={terms}
        onAdd={(t) => setTerms((old) => [...old, t])}
        onRemove={(t) => setTerms((old) => old.filter((x) => x !== t))}
        minLength={minLength}
        aria-label="Words"
      />
    );
  }
  const input = () => screen.getByRole('textbox', { name: 'Words' }) as HTMLInputElement;
  const chips = () => screen.queryAllByTestId('term-chip').map((c) => c.textContent);
  const enter = (text: string, key = 'Enter') => {
    fireEvent.change(input(), { target: { value: text } });
    fireEvent.keyDown(input(), { key });
  };

  it('adds on Enter and ",", trimmed, and clears the input', () => {
    render(<Words />);
    enter('  Kubernetes ');
    enter('Zoom', ',');
    expect(chips()).toEqual(['Acme', 'Kubernetes', 'Zoom']);
    expect(input().value).toBe('');
  });

  it('keeps a term shorter than the minimum in the input', () => {
    render(<Words minLength={3} />);
    enter('ab');
    expect(chips()).toEqual(['Acme']);
    expect(input().value).toBe('ab');
  });

  it('clears a term present in another letter case without adding it', () => {
    render(<Words />);
    enter('ACME');
    expect(chips()).toEqual(['Acme']);
    expect(input().value).toBe('');
  });

  it('removes the last term on Backspace in the empty input, and by its remove button', () => {
    render(<Words initial={['one', 'two', 'three']} />);
    fireEvent.keyDown(input(), { key: 'Backspace' });
    expect(chips()).toEqual(['one', 'two']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove one' }));
    expect(chips()).toEqual(['two']);
  });

  it('clears the input on Escape', () => {
    render(<Words />);
    fireEvent.change(input(), { target: { value: 'draft' } });
    fireEvent.keyDown(input(), { key: 'Escape' });
    expect(input().value).toBe('');
    expect(chips()).toEqual(['Acme']);
  });

  it.each([
    ['no terms', [], {}, false, 'Add a word and press enter…'],
    ['some terms', ['a'], {}, false, 'Add another…'],
    ['a given empty placeholder', [], { emptyPlaceholder: 'Another name…' }, false, 'Another name…'],
    ['saving', ['a'], { saving: true }, true, 'Add another…'],
    ['not loaded', [], { loaded: false }, true, 'Add a word and press enter…'],
    ['disabled', [], { disabled: true }, true, 'Add a word and press enter…'],
  ])('with %s', (_name, terms, extra, disabled, placeholder) => {
    render(<TermChipsInput terms={terms} onAdd={vi.fn()} onRemove={vi.fn()} aria-label="Words" {...extra} />);
    expect(input().disabled).toBe(disabled);
    expect(input().placeholder).toBe(placeholder);
  });

  it('toggles the active chip through onChipClick and shows badges', () => {
    const onChipClick = vi.fn();
    render(
      <TermChipsInput terms={['Ada', 'Bob']} activeTerm="Bob" badges={{ Ada: <b>3</b> }} onAdd={vi.fn()} onRemove={vi.fn()} onChipClick={onChipClick} aria-label="Words" />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Ada 3' }));
    expect(onChipClick).toHaveBeenCalledWith('Ada');
    expect(screen.getByRole('button', { name: 'Bob' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('SpeakerEmailsField', () => {
  async function draw(answers: Answers) {
    const page = meetingPage({ db_get_speaker_emails: [{ email: 'ada@home.org', source: 'user', createdAt: 1 }], ...answers });
    page.render(<SpeakerEmailsField speakerId="me" label="Ada" addHint={null} />);
    await act(flush);
    return page;
  }
  const chips = () => screen.queryAllByTestId('speaker-email').map((c) => c.textContent);
  const open = () => fireEvent.click(screen.getByRole('button', { name: 'Add email' }));
  const input = () => screen.getByRole('textbox', { name: 'Email address' }) as HTMLInputElement;
  const enter = async (text: string) => {
    fireEvent.change(input(), { target: { value: text } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    await act(flush);
  };

  it('adds a trimmed, lower-cased address and loads the list again', async () => {
    const emails = [{ email: 'ada@home.org' }];
    const page = await draw({
      db_get_speaker_emails: () => emails,
      db_bind_speaker_email: (args) => (emails.push({ email: args.email as string }), { kind: 'inserted' }),
    });
    open();
    await enter('  Ada@Work.COM ');
    expect(page.callsOf('db_bind_speaker_email')).toEqual([{ speakerId: 'me', email: 'ada@work.com', suggestedLabel: 'Ada', forceMove: false }]);
    expect(chips()).toEqual(['ada@home.org', 'ada@work.com']);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it.each([
    ['a text that is no address', 'ada.work.com', "That doesn't look like an email address."],
    ['a failed binding', 'ada@work.com', "Couldn't save that email. Please try again."],
  ])('explains %s', async (_name, text, message) => {
    await draw({ db_bind_speaker_email: refusal('Failed to bind: locked') });
    open();
    await enter(text);
    expect(screen.getByRole('alert').textContent).toBe(message);
  });

  it('clears an address already in the list without sending it', async () => {
    const page = await draw({ db_bind_speaker_email: { kind: 'inserted' } });
    open();
    await enter('ADA@home.org');
    expect(page.callsOf('db_bind_speaker_email')).toEqual([]);
    expect(input().value).toBe('');
  });

  it('asks before moving an address from another person, and moves it on "Move it"', async () => {
    const move = deferred();
    const page = await draw({ db_bind_speaker_email: (args) => (args.forceMove ? move.promise : { kind: 'moved' }) });
    open();
    await enter('bob@work.com');
    expect(screen.getByText('bob@work.com is already linked to another person. Move it here?')).toBeTruthy();
    expect(input().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move it' }));
    expect(screen.getByRole('button', { name: 'Moving…' })).toHaveProperty('disabled', true);
    await act(async () => move.resolve({ kind: 'moved' }));
    await act(flush);
    expect(page.callsOf('db_bind_speaker_email').map((a) => a.forceMove)).toEqual([false, true]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(page.callsOf('db_get_speaker_emails')).toHaveLength(2);
  });

  it('drops the address on "Cancel" and gives the input back', async () => {
    const page = await draw({ db_bind_speaker_email: { kind: 'moved' } });
    open();
    await enter('bob@work.com');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(flush);
    expect(input().value).toBe('');
    expect(input().disabled).toBe(false);
    expect(document.activeElement).toBe(input());
    expect(page.callsOf('db_bind_speaker_email')).toHaveLength(1);
  });

  it('removes a chip at once and loads the list again when the removal fails', async () => {
    const unbind = deferred();
    const page = await draw({ db_unbind_speaker_email: unbind.promise });
    fireEvent.click(screen.getByRole('button', { name: 'Remove ada@home.org' }));
    await act(flush);
    expect(chips()).toEqual([]);
    await act(async () => unbind.reject('Failed to unbind'));
    await act(flush);
    expect(page.callsOf('db_unbind_speaker_email')).toEqual([{ email: 'ada@home.org' }]);
    expect(chips()).toEqual(['ada@home.org']);
  });

  it('removes the last address on Backspace and closes on Escape or when left empty', async () => {
    const page = await draw({ db_unbind_speaker_email: null });
    open();
    fireEvent.keyDown(input(), { key: 'Backspace' });
    expect(page.callsOf('db_unbind_speaker_email')).toEqual([{ email: 'ada@home.org' }]);
    fireEvent.change(input(), { target: { value: 'draft' } });
    fireEvent.keyDown(input(), { key: 'Escape' });
    expect(input().value).toBe('');
    fireEvent.keyDown(input(), { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    open();
    fireEvent.blur(input());
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('shows an empty list when the addresses cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await draw({ db_get_speaker_emails: refusal('Failed to read') });
    expect(chips()).toEqual([]);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});

describe('AnchoredSheet', () => {
  function Sheet({ onClose }: { onClose(): void }) {
    const anchor = useRef<HTMLButtonElement | null>(null);
    return (
      <>
        <button ref={anchor} type="button">
          Add action
        </button>
        <div data-testid="page">page</div>
        <AnchoredSheet anchor={anchor} width={368} label="Add action" onClose={onClose}>
          <button type="button">Web hook</button>
        </AnchoredSheet>
      </>
    );
  }

  it('closes on Escape and on a press outside it and its anchor', () => {
    const onClose = vi.fn();
    render(<Sheet onClose={onClose} />);
    const sheet = screen.getByRole('dialog', { name: 'Add action' });
    expect(sheet.style.visibility).toBe('visible');
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Web hook' }));
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Add action' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('page'));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
