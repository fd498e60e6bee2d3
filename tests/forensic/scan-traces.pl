#!/usr/bin/perl
# Counts where each needle occurs in a raw image, as bytes and as UTF-16LE.
#   scan-traces.pl <image> <needle>...    prints "<needle> <bytes> <utf16>" per needle
use strict;
use warnings;
my $image = shift @ARGV;
open(my $in, '<:raw', $image) or die "cannot read $image: $!\n";
local $/;
my $data = <$in>;
close($in);
for my $needle (@ARGV) {
    my $wide = join('', map { $_ . "\0" } split(//, $needle));
    my ($bytes, $utf16) = (0, 0);
    for my $pair ([\$bytes, $needle], [\$utf16, $wide]) {
        my ($count, $what) = @$pair;
        my $at = 0;
        while (($at = index($data, $what, $at)) >= 0) {
            $$count++;
            $at += length($what);
        }
    }
    print "$needle $bytes $utf16\n";
}
