/*
 * Filters the count stream: a pair equal to the last one is dropped, any other pair is stored and
 * then forwarded to the optional application callback; errors are forwarded unfiltered.
 */
#include "OnChangeCB.h"

#include <utility>

OnChangeCB::OnChangeCB(PeopleCountCallBackInterface* userCallback)
    : userCallback(userCallback), lastCount(-1), lastBusy(false) {}

void OnChangeCB::onChange(int numberOfPeople, bool cameraBusy) {
    if (numberOfPeople == lastCount && cameraBusy == lastBusy) {
        return;
    }
    lastCount = numberOfPeople;
    lastBusy = cameraBusy;
    if (userCallback != nullptr) {
        userCallback->onChange(numberOfPeople, cameraBusy);
    }
}

void OnChangeCB::onError(std::string message) {
    if (userCallback != nullptr) {
        userCallback->onError(std::move(message));
    }
}
