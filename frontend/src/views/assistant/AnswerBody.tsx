// The written answer: Markdown while it streams and once answered, plain text
// for the rest, with a caret while it still grows.
import { cn, Markdown } from '../../components/shared';
import { repairMarkdown } from '../../components/shared/markdownRepair';
import { keepLineBreaks } from './turnTexts';
import type { AgentTurn } from './types';

export function AnswerBody({ turn, text }: { turn: AgentTurn; text: string }) {
  const working = turn.status === 'working';
  const markdown = (turn.status === 'answered' || working) && turn.kind !== 'wrap';
  const tone = turn.status === 'failed' ? 'text-rec-ink' : turn.status === 'silent' ? 'text-ink-3' : 'text-ink';
  if (!markdown)
    return (
      <p data-testid="answer-body" className={cn('selectable-text whitespace-pre-wrap text-sm', tone)}>
        {text}
      </p>
    );
  const shown = keepLineBreaks(working ? repairMarkdown(text) : text);
  return (
    <div data-testid="answer-body" data-streaming={working ? 'true' : undefined} className={cn('text-sm', tone)}>
      <Markdown text={shown} inertLinks />
      {working && <span aria-hidden data-testid="answer-caret" className="ml-0.5 inline-block h-4 w-0.5 animate-pulse bg-accent align-middle" />}
    </div>
  );
}
