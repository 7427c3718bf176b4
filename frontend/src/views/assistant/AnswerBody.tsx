// The written answer: Markdown while it streams and once answered, plain text
// for the rest, with a caret while it still grows.
import { cn, Markdown } from '../../components/shared';
import { repairMarkdown } from '../../components/shared/markdownRepair';
import { keepLineBreaks } from './turnTexts';
import type { AgentTurn } from './types';

// The caret sits at the end of the last block, after the newest words.
const CARET =
  "[&>*:last-child]:after:ml-0.5 [&>*:last-child]:after:inline-block [&>*:last-child]:after:h-[1em] [&>*:last-child]:after:w-0.5 motion-safe:[&>*:last-child]:after:animate-pulse [&>*:last-child]:after:bg-accent [&>*:last-child]:after:align-middle [&>*:last-child]:after:content-['']";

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
      <Markdown text={shown} inertLinks className={working ? CARET : undefined} />
    </div>
  );
}
