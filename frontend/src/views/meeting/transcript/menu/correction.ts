// Sending a correction and telling the user what the vocabulary made of it.
import type { Bridge } from '../../../../bridge';
import { errorText } from '../../../../bridge/pending';
import { useToastStore } from '../../../../stores/toastStore';
import type { Id } from '../../types';
import type { CorrectionSpan } from './target';

export interface CorrectedLine {
  segmentId: Id;
  text: string;
  wordTimings: string | null;
}

export interface CorrectionOptions {
  terms: string[];
  additionalMatches: number;
}

export const NO_OPTIONS: CorrectionOptions = { terms: [], additionalMatches: 0 };

/** The options' answer, read defensively: terms are records with a `text`. */
export function readOptions(value: unknown): CorrectionOptions {
  const v = (value ?? {}) as { terms?: unknown; additionalMatches?: unknown };
  const terms = (Array.isArray(v.terms) ? v.terms : [])
    .map((t: unknown) => (t && typeof t === 'object' ? (t as { text?: unknown }).text : t))
    .filter((t): t is string => typeof t === 'string' && t.trim() !== '');
  const matches = typeof v.additionalMatches === 'number' && v.additionalMatches > 0 ? v.additionalMatches : 0;
  return { terms, additionalMatches: matches };
}

/** The sentence a learning status gives the user, or null when the term was learned. */
export function learningMessage(status: unknown, term: string): string | null {
  switch (status) {
    case 'tooShort':
      return 'The selected or corrected spelling is too short for vocabulary boosting.';
    case 'vocabularyFull':
      return 'Your global vocabulary is full.';
    case 'aliasLimit':
      return `“${term}” already has the maximum number of alternative spellings.`;
    case 'conflict':
      return 'That spelling belongs to another vocabulary entry.';
    default:
      return null;
  }
}

export async function sendCorrection(
  bridge: Bridge,
  segmentId: Id,
  span: CorrectionSpan,
  term: string,
  replaceAll: boolean,
  onCorrected?: (changes: CorrectedLine[]) => void,
): Promise<void> {
  const { addToast } = useToastStore.getState();
  try {
    const result = (await bridge.database.correctTranscriptSpan({
      segmentId,
      from: span.text,
      term,
      startUtf16: span.startUtf16,
      endUtf16: span.endUtf16,
      replaceAll,
    })) as { changed?: CorrectedLine[]; learningStatus?: unknown } | null;
    onCorrected?.(Array.isArray(result?.changed) ? result.changed : []);
    const message = learningMessage(result?.learningStatus, term);
    if (message) addToast('info', 'Transcript corrected, but not learned', message);
  } catch (error) {
    console.error('[TranscriptContextMenu] correction failed:', error);
    addToast('error', "Couldn't correct that", errorText(error));
  }
}
