// One turn in the turns view: the question, then the answer and its consent card.
import { cn } from '../../components/shared';
import { Answer } from './Answer';
import { ConsentCard } from './ConsentCard';
import type { AgentTurn, ConsentRequest, EarLook } from './types';

interface Props {
  turn: AgentTurn;
  hidden: boolean;
  look: EarLook;
  consent: ConsentRequest | null;
  name: string | null;
}

export function TurnEntry({ turn, hidden, look, consent, name }: Props) {
  const queued = turn.status === 'queued';
  return (
    <article data-testid="turn" data-turn={turn.id} data-status={turn.status} hidden={hidden} className={cn(queued && 'opacity-60')}>
      {turn.kind !== 'wrap' && turn.question && (
        <p data-testid="turn-question" className="selectable-text font-serif text-base text-ink">
          {turn.question}
        </p>
      )}
      {!queued && <Answer turn={turn} look={look} name={name} />}
      {consent && consent.turn === turn.id && <ConsentCard consent={consent} name={name} />}
    </article>
  );
}
