// The contract types a pane passes on, gathered for the pane's modules.
export type { LiveTextSource, ProposalAnswers, TranscriptEdits, TranscriptLayoutProps } from '../layout';
export type { TabBadges } from '../paneProps';
