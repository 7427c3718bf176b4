// Tags of meetings: the meeting tag hook and the tag chip, shared by the
// meeting view and the library views.
export * from './TagChip';
export * from './useMeetingTags';
