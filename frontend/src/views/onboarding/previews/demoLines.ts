// The made-up meeting the previews show.

export interface DemoLine {
  source: 'microphone' | 'systemAudio';
  speaker: string;
  text: string;
}

export const PERMISSION_LINES: readonly DemoLine[] = [
  { source: 'microphone', speaker: 'You', text: 'Morning! Did everyone get the agenda?' },
  { source: 'systemAudio', speaker: 'Priya', text: 'Yes, thanks. Can we start with the launch date?' },
  { source: 'microphone', speaker: 'You', text: 'Sure. We are still aiming for the first week of May.' },
  { source: 'systemAudio', speaker: 'Tomás', text: 'That works for design, as long as copy is final by Friday.' },
];

export const ENGLISH_LINES: readonly DemoLine[] = [
  { source: 'systemAudio', speaker: 'Priya', text: 'Let’s go over the numbers from last week.' },
  { source: 'microphone', speaker: 'You', text: 'Sign-ups were up about twelve percent.' },
  { source: 'systemAudio', speaker: 'Tomás', text: 'Nice. Was that the new landing page?' },
  { source: 'microphone', speaker: 'You', text: 'Mostly, yes. I’ll share the chart after the call.' },
];

export const MIXED_LINES: readonly DemoLine[] = [
  { source: 'microphone', speaker: 'You', text: 'Shall we start with the Tokyo office update?' },
  { source: 'systemAudio', speaker: 'Yuki', text: '東京チームは来週から新しいツールを使い始めます。' },
  { source: 'systemAudio', speaker: 'Lucía', text: 'Perfecto, en Madrid empezamos el lunes.' },
  { source: 'microphone', speaker: 'You', text: 'Great, let’s check in again on Thursday.' },
];

export const NAME_LINES: readonly { speaker: string | null; text: string }[] = [
  { speaker: 'Priya', text: 'Who can take the customer follow-up?' },
  { speaker: null, text: 'I can. I’ll send it this afternoon.' },
  { speaker: 'Tomás', text: 'Perfect, thank you.' },
];

export const SPEAKER_LINES: readonly { speaker: string | null; text: string }[] = [
  { speaker: 'You', text: 'Thanks for joining, everyone.' },
  { speaker: null, text: 'Happy to. I have a few questions about pricing.' },
  { speaker: 'Priya', text: 'Let’s start there, then.' },
  { speaker: 'You', text: 'Go ahead, we have twenty minutes.' },
];

/** The person the unassigned voice turns out to be. */
export const NAMED_PERSON = 'Jordan';
